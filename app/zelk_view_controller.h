// The application's only view controller: fills its view with a web view that
// shows the page at pageUrl.
#pragma once

#include "objcpp/uikit.h"

#include <string_view>

// The registered class zelk_iphone_ZelkViewController (superclass
// UIViewController), seen from C++.
class ZelkViewController : public UIViewController {
 public:
  OBJCPP_CLASS_NAMED("zelk_iphone_ZelkViewController")

  // Registers the class with the runtime; UIKit's classes must be registered
  // already.
  static Class Register();

  static ZelkViewController* alloc() { return allocate<ZelkViewController>(); }
  // Runs the constructor: sets pageUrl, then UIViewController's init.
  ZelkViewController* init() { return send<ZelkViewController*>(objcpp::sel::init); }

  // The address of the page this controller shows; the same for every
  // controller, set at construction.
  std::u16string_view pageUrl() const;
};
