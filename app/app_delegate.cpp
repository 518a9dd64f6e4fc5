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
// does for a strong instance variable.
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
      .strongNonatomicProperty<UIWindow>("window")
      .method(sel::init, &initDelegate)
      .method(sel::window, &getWindow)
      .method(sel::setWindow, &storeWindow)
      .method(sel::application_didFinishLaunchingWithOptions, &didFinishLaunching)
      .method(sel::applicationWillResignActive, &willResignActive)
      .method(sel::applicationDidEnterBackground, &didEnterBackground)
      .method(sel::applicationWillEnterForeground, &willEnterForeground)
      .method(sel::applicationDidBecomeActive, &didBecomeActive)
      .method(sel::applicationWillTerminate, &willTerminate)
      .method(sel::cxx_destruct, &destructInstanceVariables)
      .registerClass();
  gWindow.bind(cls);
  return cls;
}
