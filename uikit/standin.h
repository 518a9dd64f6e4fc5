// The UIKit stand-in's classes seen from C++ with the messages they answer
// beyond those the application sends (objcpp/uikit.h): what the stand-in
// itself sends between its classes, and what a test reads back.
//
// The classes are registered by the library when it loads; a program that
// links it finds them before main runs.
#pragma once

#include "objcpp/uikit.h"

// The stand-in's UIKit selectors join the application's in uikit::sel (see
// uikit/foundation_gnustep.h for Foundation's).
namespace uikit::sel {
using namespace objcpp::sel;
using objcpp::Selector;
inline const Selector sharedApplication{"sharedApplication"};
inline const Selector delegate{"delegate"};
inline const Selector setDelegate{"setDelegate:"};
inline const Selector keyWindow{"keyWindow"};
inline const Selector frame{"frame"};
inline const Selector setFrame{"setFrame:"};
inline const Selector setBounds{"setBounds:"};
inline const Selector subviews{"subviews"};
inline const Selector superview{"superview"};
inline const Selector removeFromSuperview{"removeFromSuperview"};
inline const Selector isHidden{"isHidden"};
inline const Selector setHidden{"setHidden:"};
inline const Selector rootViewController{"rootViewController"};
inline const Selector isKeyWindow{"isKeyWindow"};
inline const Selector isViewLoaded{"isViewLoaded"};
inline const Selector loadView{"loadView"};
inline const Selector setView{"setView:"};
inline const Selector request{"request"};
}  // namespace uikit::sel

namespace uikit {

class Application : public ::UIApplication {
 public:
  // The one application object, made on first use.
  static Application* shared() { return sendToClass<Application*>(objcClass(), sel::sharedApplication); }
  // Not owned by the application: whoever made the delegate keeps it.
  id delegate() const { return send<id>(sel::delegate); }
  void setDelegate(id delegate) { send(sel::setDelegate, delegate); }
  UIWindow* keyWindow() const { return send<UIWindow*>(sel::keyWindow); }
};

class View : public ::UIView {
 public:
  static View* alloc() { return allocate<View>(); }
  View* init() { return send<View*>(sel::init); }
  View* initWithFrame(CGRect frame) { return send<View*>(sel::initWithFrame, frame); }
  // The view's rectangle in its superview's coordinates.
  CGRect frame() const { return send<CGRect>(sel::frame); }
  void setFrame(CGRect frame) { send(sel::setFrame, frame); }
  // The view's rectangle in its own coordinates; its size is the frame's.
  void setBounds(CGRect bounds) { send(sel::setBounds, bounds); }
  // The subviews back to front, as a new array.
  NSArray* subviews() const { return send<NSArray*>(sel::subviews); }
  UIView* superview() const { return send<UIView*>(sel::superview); }
  void removeFromSuperview() { send(sel::removeFromSuperview); }
  bool isHidden() const { return send<objcpp::Bool>(sel::isHidden) != 0; }
  void setHidden(bool hidden) { send(sel::setHidden, objcpp::Bool{hidden}); }
};

class Window : public View {
 public:
  OBJCPP_CLASS(UIWindow)
  static Window* alloc() { return allocate<Window>(); }
  Window* initWithFrame(CGRect frame) { return send<Window*>(sel::initWithFrame, frame); }
  UIViewController* rootViewController() const {
    return send<UIViewController*>(sel::rootViewController);
  }
  void setRootViewController(UIViewController* controller) {
    send(sel::setRootViewController, controller);
  }
  void makeKeyAndVisible() { send(sel::makeKeyAndVisible); }
  bool isKeyWindow() const { return send<objcpp::Bool>(sel::isKeyWindow) != 0; }
};

class ViewController : public ::UIViewController {
 public:
  static ViewController* alloc() { return allocate<ViewController>(); }
  ViewController* init() { return send<ViewController*>(sel::init); }
  bool isViewLoaded() const { return send<objcpp::Bool>(sel::isViewLoaded) != 0; }
  void setView(UIView* view) { send(sel::setView, view); }
};

class WebView : public View {
 public:
  OBJCPP_CLASS(UIWebView)
  static WebView* alloc() { return allocate<WebView>(); }
  WebView* initWithFrame(CGRect frame) { return send<WebView*>(sel::initWithFrame, frame); }
  void loadRequest(NSURLRequest* request) { send(sel::loadRequest, request); }
  // The request last given to loadRequest:.
  NSURLRequest* request() const { return send<NSURLRequest*>(sel::request); }
};

}  // namespace uikit
