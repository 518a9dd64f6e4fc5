// The UIKit classes and functions that the application uses, seen from C++.
#pragma once

#include "objcpp/foundation.h"
#include "objcpp/type_encoding.h"

using CGFloat = double;

// The fields are declared in the order that OBJCPP_STRUCT_ENCODING below lists their types, two
// CGFloats, so the derived encoding "{CGPoint=dd}" describes this layout.
struct CGPoint {
  CGFloat x;
  CGFloat y;
};

struct CGSize {
  CGFloat width;
  CGFloat height;
};

// Nests a CGPoint and then a CGSize, so its encoding is built from theirs.
struct CGRect {
  CGPoint origin;
  CGSize size;
};

// The CGPoint and CGSize encodings must come before the CGRect one. Until they are specialised,
// Encode of either is the empty primary template, and the CGRect encoding would not compile.
OBJCPP_STRUCT_ENCODING(CGPoint, CGFloat, CGFloat)
OBJCPP_STRUCT_ENCODING(CGSize, CGFloat, CGFloat)
OBJCPP_STRUCT_ENCODING(CGRect, CGPoint, CGSize)
static_assert(objcpp::Encode<CGRect>::value == "{CGRect={CGPoint=dd}{CGSize=dd}}");

// Exact floating-point equality on all four fields, with no tolerance; the tests compare frames
// against bounds with it.
inline bool operator==(const CGRect& a, const CGRect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y &&
         a.size.width == b.size.width && a.size.height == b.size.height;
}
inline bool operator!=(const CGRect& a, const CGRect& b) { return !(a == b); }

// The application loop: creates the application and its delegate from the
// delegate's class name, reports the launch and runs the main run loop. It
// does not return in normal operation.
extern "C" int UIApplicationMain(int argc, char* argv[], NSString* principalClassName,
                                 NSString* delegateClassName);

namespace objcpp::sel {
// Selectors of the messages the wrappers below send. Each text is a selector name with one colon
// per argument; inline variables give the program one shared object per name.
inline const Selector mainScreen{"mainScreen"};
inline const Selector bounds{"bounds"};
inline const Selector initWithFrame{"initWithFrame:"};
inline const Selector setRootViewController{"setRootViewController:"};
inline const Selector makeKeyAndVisible{"makeKeyAndVisible"};
inline const Selector view{"view"};
inline const Selector viewDidLoad{"viewDidLoad"};
inline const Selector addSubview{"addSubview:"};
inline const Selector loadRequest{"loadRequest:"};

// The UIApplicationDelegate protocol: the window property and the callbacks
// of the application loop.
inline const Selector window{"window"};
inline const Selector setWindow{"setWindow:"};
// The launch callback takes two arguments, the application and the launch options, hence its two
// colons.
inline const Selector application_didFinishLaunchingWithOptions{
    "application:didFinishLaunchingWithOptions:"};
inline const Selector applicationWillResignActive{"applicationWillResignActive:"};
inline const Selector applicationDidEnterBackground{"applicationDidEnterBackground:"};
inline const Selector applicationWillEnterForeground{"applicationWillEnterForeground:"};
inline const Selector applicationDidBecomeActive{"applicationDidBecomeActive:"};
inline const Selector applicationWillTerminate{"applicationWillTerminate:"};
}  // namespace objcpp::sel

// Declares no methods of its own; the class serves as a typed pointer.
class UIApplication : public objcpp::Object {
 public:
  OBJCPP_CLASS(UIApplication)
};

class UIScreen : public objcpp::Object {
 public:
  OBJCPP_CLASS(UIScreen)
  static UIScreen* mainScreen() { return sendToClass<UIScreen*>(objcClass(), objcpp::sel::mainScreen); }
  CGRect bounds() const { return send<CGRect>(objcpp::sel::bounds); }
};

class UIView : public objcpp::Object {
 public:
  OBJCPP_CLASS(UIView)
  CGRect bounds() const { return send<CGRect>(objcpp::sel::bounds); }
  void addSubview(UIView* view) { send(objcpp::sel::addSubview, view); }
};

class UIViewController : public objcpp::Object {
 public:
  OBJCPP_CLASS(UIViewController)
  UIView* view() { return send<UIView*>(objcpp::sel::view); }
};

class UIWindow : public UIView {
 public:
  OBJCPP_CLASS(UIWindow)
  static UIWindow* alloc() { return allocate<UIWindow>(); }
  // Use the pointer this returns rather than the one from alloc: in Objective-C an init method may
  // return a different object than its receiver.
  UIWindow* initWithFrame(CGRect frame) { return send<UIWindow*>(objcpp::sel::initWithFrame, frame); }
  void setRootViewController(UIViewController* controller) {
    send(objcpp::sel::setRootViewController, controller);
  }
  void makeKeyAndVisible() { send(objcpp::sel::makeKeyAndVisible); }
};

class UIWebView : public UIView {
 public:
  OBJCPP_CLASS(UIWebView)
  static UIWebView* alloc() { return allocate<UIWebView>(); }
  UIWebView* initWithFrame(CGRect frame) {
    return send<UIWebView*>(objcpp::sel::initWithFrame, frame);
  }
  // Goes to the web view's own loadRequest: implementation; the launch test replaces that
  // implementation to see when it is called.
  void loadRequest(NSURLRequest* request) { send(objcpp::sel::loadRequest, request); }
};
