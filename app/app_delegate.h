// The application delegate: opens the single window at launch and carries the
// shared cookie store across runs through the standard user defaults.
#pragma once

#include "objcpp/uikit.h"

// The registered class AppDelegate (superclass NSObject, adopting
// UIApplicationDelegate), seen from C++. The platform creates the one
// instance from the class name; the application never does.
class AppDelegate : public objcpp::Object {
 public:
  OBJCPP_CLASS(AppDelegate)

  // Registers the class with the runtime. Runs once, before the application
  // loop starts; UIKit's classes must be registered already.
  static Class Register();

  // The window property, reached through its accessors as messages so that a
  // subclass's overrides are the ones that run.
  UIWindow* window() const { return send<UIWindow*>(objcpp::sel::window); }
  void setWindow(UIWindow* window) { send(objcpp::sel::setWindow, window); }

  // Copies every cookie of the shared cookie store into the standard user
  // defaults as the saved cookie list, replacing the list saved before. A
  // cookie whose properties raise or are of the wrong kind when read is left
  // out; every other cookie is still saved.
  static void SaveCookies();

  // Hands every cookie of the saved cookie list back to the shared cookie
  // store, in list order. An element that makes no cookie, or a cookie whose
  // properties do not read back as a cookie's should, is passed over and the
  // rest are still restored. Takes nothing out of the store and leaves the
  // saved list as it is.
  static void RestoreCookies();
};
