// The saved cookie list: the shared cookie store copied into the standard
// user defaults under CookieListKey, one cookie property dictionary per
// cookie, and put back from there.
#include "app/app_delegate.h"

#include "app/constants.h"
#include "objcpp/text.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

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

// Reads the seven properties of `cookie` in their saved order, handing each
// to `sink` as soon as it is read: text(key, NSString*) for the name, value,
// domain and path, then secure(bool), version(std::uint64_t) and
// expires(NSDate*, nil for a session cookie). False, with the rest left
// unread, as soon as one does not read back as a cookie's property should: a
// text that is not an NSString, an expiry that is neither nil nor an NSDate,
// or a read that raises (GNUstep makes cookies whose isSecure or version
// raises when their saved entries are of the wrong kind). The kinds are asked
// of the runtime, not of the objects, which may answer anything.
template <class Sink>
bool readCookie(const NSHTTPCookie* cookie, Sink&& sink) {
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
  try {
    for (const TextProperty& property : kTextProperties) {
      NSString* const text = (cookie->*property.read)();
      if (!objcpp::isKindOf(objcpp::toId(text), NSString::objcClass())) return false;
      sink.text(property.key, text);
    }
    sink.secure(cookie->isSecure());
    sink.version(cookie->version());
    NSDate* const expires = cookie->expiresDate();
    if (expires != nullptr && !objcpp::isKindOf(objcpp::toId(expires), NSDate::objcClass())) {
      return false;
    }
    sink.expires(expires);
    return true;
  } catch (...) {
    return false;
  }
}

// Builds a cookie property dictionary from the properties as they are read.
class Describer {
 public:
  Describer() : properties_(adopt(NSMutableDictionary::alloc()->init())) {}

  void text(NSString* key, const NSString* text) {
    set(objcpp::textOf(text).value_or(std::u16string()), key);
  }
  void secure(bool secure) {
    set(secure ? zelk::SecureFlagTrueText : zelk::SecureFlagFalseText, NSHTTPCookieSecure);
  }
  void version(std::uint64_t version) { set(decimalText(version), NSHTTPCookieVersion); }
  void expires(NSDate* expires) {
    if (expires != nullptr) properties_->setObjectForKey(expires, NSHTTPCookieExpires);
  }

  Owned<NSMutableDictionary> take() { return std::move(properties_); }

 private:
  void set(std::u16string_view text, NSString* key) {
    properties_->setObjectForKey(makeString(text).get(), key);
  }

  Owned<NSMutableDictionary> properties_;
};

// One cookie as a cookie property dictionary, or nothing for a cookie whose
// properties do not read back as a cookie's should.
Owned<NSMutableDictionary> describeCookie(const NSHTTPCookie* cookie) {
  Describer describer;
  if (!readCookie(cookie, describer)) return nullptr;
  return describer.take();
}

// Reads every property and keeps none: whether a cookie reads back whole.
struct Checker {
  void text(NSString*, const NSString*) {}
  void secure(bool) {}
  void version(std::uint64_t) {}
  void expires(NSDate*) {}
};

// A new cookie made from `properties`, or nothing. Until its initialiser
// returns, the allocated object is held here: an initialiser that refuses by
// raising leaves it to its caller to give up.
Owned<NSHTTPCookie> makeCookie(NSDictionary* properties) {
  auto allocated = adopt(NSHTTPCookie::alloc());
  NSHTTPCookie* const made = allocated->initWithProperties(properties);
  // The initialiser has taken the allocated reference over, and given it up
  // when it made nothing.
  static_cast<void>(allocated.leak());
  return adopt(made);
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
    // would then fail at every launch: an element that makes no cookie, whose
    // cookie does not read back as a cookie should (it would make every later
    // save and every page load beside it raise), or whose cookie the store
    // refuses by raising, is passed over and the rest are still restored.
    try {
      auto const cookie = makeCookie(as<NSDictionary>(element));
      if (!cookie || !readCookie(cookie.get(), Checker{})) continue;
      NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie.get());
    } catch (...) {
    }
  }
}
