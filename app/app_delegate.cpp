#include "app/app_delegate.h"

#include "app/zelk_view_controller.h"
#include "objcpp/class_builder.h"

using objcpp::adopt;
using objcpp::as;

namespace {

// The strong reference behind the window property.
objcpp::StrongSlot gWindow{"_window"};

// -init
id initDelegate(id self, SEL cmd) {
  return objcpp::sendSuper<id>(self, AppDelegate::objcClass(), cmd);
}

// -window
id getWindow(id self, SEL) { return gWindow.get(self); }

// -setWindow:
void storeWindow(id self, SEL, id window) { gWindow.set(self, window); }

// -.cxx_destruct: gives up the window when the delegate goes, as the compiler
// does for a strong instance variable. On Linux, GNUstep's Foundation calls
// it for any class that has it. Apple's runtime calls it only for classes
// whose compiled metadata says they have one, never for a class made at run
// time: on the device the window is not given up, which costs nothing, as the
// one delegate lives as long as the process.
void destructInstanceVariables(id self, SEL) { gWindow.clear(self); }

// -application:didFinishLaunchingWithOptions:
bool didFinishLaunching(id self, SEL, id /*application*/, id /*launchOptions*/) {
  auto* delegate = as<AppDelegate>(self);
  CGRect const screenBounds = UIScreen::mainScreen()->bounds();
  delegate->setWindow(adopt(UIWindow::alloc()->initWithFrame(screenBounds)).get());
  {
    // The window holds the controller from here on; the handler keeps none.
    auto const controller = adopt(ZelkViewController::alloc()->init());
    delegate->window()->setRootViewController(controller.get());
  }
  delegate->window()->makeKeyAndVisible();
  AppDelegate::RestoreCookies();
  return true;
}

// The life-cycle handlers. The application's own work in them is to carry
// the shared cookie store across runs: save it when the application leaves
// the foreground or ends, put it back when it returns.
void willResignActive(id, SEL, id /*application*/) {}
void didEnterBackground(id, SEL, id /*application*/) { AppDelegate::SaveCookies(); }
void willEnterForeground(id, SEL, id /*application*/) { AppDelegate::RestoreCookies(); }
void didBecomeActive(id, SEL, id /*application*/) {}
void willTerminate(id, SEL, id /*application*/) { AppDelegate::SaveCookies(); }

}  // namespace

Class AppDelegate::Register() {
  namespace sel = objcpp::sel;
  Class const cls = objcpp::ClassBuilder::forView<AppDelegate>(NSObject::objcClass())
      .adoptProtocol("UIApplicationDelegate")
      .ivar<UIWindow*>(gWindow.name())
      .protocolProperty<UIWindow>("window")
      .method(sel::init, &initDelegate)
      .protocolMethod(sel::window, &getWindow)
      .protocolMethod(sel::setWindow, &storeWindow)
      .protocolMethod(sel::application_didFinishLaunchingWithOptions, &didFinishLaunching)
      .protocolMethod(sel::applicationWillResignActive, &willResignActive)
      .protocolMethod(sel::applicationDidEnterBackground, &didEnterBackground)
      .protocolMethod(sel::applicationWillEnterForeground, &willEnterForeground)
      .protocolMethod(sel::applicationDidBecomeActive, &didBecomeActive)
      .protocolMethod(sel::applicationWillTerminate, &willTerminate)
      .method(sel::cxx_destruct, &destructInstanceVariables)
      .registerClass();
  gWindow.bind(cls);
  return cls;
}
