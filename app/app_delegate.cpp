#include "app/app_delegate.h"

#include "app/constants.h"
#include "app/zelk_view_controller.h"
#include "objcpp/class_builder.h"
#include "objcpp/text.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>

using objcpp::adopt;
using objcpp::as;
using objcpp::makeString;
using objcpp::Owned;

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

// The cookie's `version` as decimal digits alone.
std::u16string decimalText(std::uint64_t number) {
  char digits[20];
  auto const end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  return std::u16string(std::begin(digits), end);
}

// One cookie as a cookie property dictionary, or nothing for a cookie that
// gives no text for its name, value, domain or path.
Owned<NSMutableDictionary> describeCookie(const NSHTTPCookie* cookie) {
  struct TextProperty {
    NSString* (NSHTTPCookie::*read)() const;
    NSString* const& key;
  };
  static const TextProperty kTextProperties[] = {
      {&NSHTTPCookie::name, NSHTTPCookieName},
      {&NSHTTPCookie::value, NSHTTPCookieValue},
      {&NSHTTPCookie::domain, NSHTTPCookieDomain},
      {&NSHTTPCookie::path, NSHTTPCookiePath},
  };

  auto properties = adopt(NSMutableDictionary::alloc()->init());
  for (const TextProperty& property : kTextProperties) {
    auto const text = objcpp::textOf((cookie->*property.read)());
    if (!text) return nullptr;
    properties->setObjectForKey(makeString(*text).get(), property.key);
  }
  auto const secure = cookie->isSecure() ? zelk::SecureFlagTrueText : zelk::SecureFlagFalseText;
  properties->setObjectForKey(makeString(secure).get(), NSHTTPCookieSecure);
  properties->setObjectForKey(makeString(decimalText(cookie->version())).get(),
                              NSHTTPCookieVersion);
  if (NSDate* const expires = cookie->expiresDate()) {
    properties->setObjectForKey(expires, NSHTTPCookieExpires);
  }
  return properties;
}

}  // namespace

Class AppDelegate::Register() {
  namespace sel = objcpp::sel;
  constexpr const char* kHandlerTypes = "v24@0:8@16";
  Class const cls = objcpp::ClassBuilder("AppDelegate", NSObject::objcClass())
      .adoptProtocol("UIApplicationDelegate")
      .ivar<id>(gWindow.name(), "@\"UIWindow\"")
      .strongNonatomicProperty("window", "@\"UIWindow\"")
      .method(sel::init, "@16@0:8", &initDelegate)
      .method(sel::window, "@16@0:8", &getWindow)
      .method(sel::setWindow, "v24@0:8@16", &storeWindow)
      .method(sel::application_didFinishLaunchingWithOptions, "B32@0:8@16@24", &didFinishLaunching)
      .method(sel::applicationWillResignActive, kHandlerTypes, &willResignActive)
      .method(sel::applicationDidEnterBackground, kHandlerTypes, &didEnterBackground)
      .method(sel::applicationWillEnterForeground, kHandlerTypes, &willEnterForeground)
      .method(sel::applicationDidBecomeActive, kHandlerTypes, &didBecomeActive)
      .method(sel::applicationWillTerminate, kHandlerTypes, &willTerminate)
      .method(sel::cxx_destruct, "v16@0:8", &destructInstanceVariables)
      .registerClass();
  gWindow.bind(cls);
  return cls;
}

void AppDelegate::SaveCookies() {
  auto const list = adopt(NSMutableArray::alloc()->init());
  NSArray* const cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookies();
  if (cookies == nullptr) return;  // The list saved before stays.
  for (NSUInteger i = 0; i < cookies->count(); ++i) {
    auto const properties = describeCookie(as<NSHTTPCookie>(cookies->objectAtIndex(i)));
    if (properties) list->addObject(properties.get());
  }
  NSUserDefaults* const defaults = NSUserDefaults::standardUserDefaults();
  auto const key = makeString(zelk::CookieListKey);
  defaults->setValueForKey(list.get(), key.get());
}

void AppDelegate::RestoreCookies() {
  NSUserDefaults* const defaults = NSUserDefaults::standardUserDefaults();
  NSArray* const list = defaults->arrayForKey(makeString(zelk::CookieListKey).get());
  if (list == nullptr || list->count() == 0) return;
  for (NSUInteger i = 0; i < list->count(); ++i) {
    id const element = list->objectAtIndex(i);
    // Only a dictionary describes a cookie. Read back from storage the saved
    // dictionaries are immutable ones, so any dictionary is taken.
    if (!objcpp::isKindOf(element, NSDictionary::objcClass())) continue;
    // A bad entry in the saved list must not stop the application, which
    // would then fail at every launch: an element that makes no cookie, or
    // whose cookie the store refuses by raising, is passed over and the rest
    // are still restored.
    try {
      auto const cookie = adopt(NSHTTPCookie::alloc()->initWithProperties(as<NSDictionary>(element)));
      if (!cookie) continue;
      NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie.get());
    } catch (...) {
    }
  }
}
