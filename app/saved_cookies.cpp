// The saved cookie list: the shared cookie store copied into the standard
// user defaults under CookieListKey, one cookie property dictionary per
// cookie, and put back from there.
#include "app/app_delegate.h"

#include "app/constants.h"
#include "objcpp/text.h"

#include <cstdint>
#include <iterator>
#include <string>

using objcpp::adopt;
using objcpp::as;
using objcpp::makeString;
using objcpp::Owned;

namespace {

// The cookie's `version` as decimal digits alone. (Not std::to_chars: the
// libc++ of the SDKs that still deploy to iOS 10.3 has it from iOS 13 only.)
std::u16string decimalText(std::uint64_t number) {
  char16_t digits[20];  // 2^64 - 1 has 20 digits.
  char16_t* first = std::end(digits);
  do {
    *--first = static_cast<char16_t>(u'0' + number % 10);
    number /= 10;
  } while (number != 0);
  return std::u16string(first, std::end(digits));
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
