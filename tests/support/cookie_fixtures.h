// Helpers for tests and benchmarks of the saved cookie list: cookies made
// from plain descriptions, the shared cookie store and the standard user
// defaults read back as plain values, a cookie stand-in class, and the
// shared store's methods answered or recorded by the test.
//
// Nothing here needs a test framework, so that the benchmarks can use it too;
// a helper that cannot do its work throws std::runtime_error.
#pragma once

#include "objcpp/foundation.h"
#include "objcpp/text.h"
#include "tests/support/runtime_tools.h"
#include "uikit/foundation_gnustep.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::testing {

// Every selector of the Linux side, the application's among them.
namespace sel = uikit::sel;

// A cookie as plain values. `expires` is seconds since 1970; nothing for a
// session cookie.
struct PlainCookie {
  std::u16string name;
  std::u16string value;
  std::u16string domain = u".example.com";
  std::u16string path = u"/";
  bool secure = false;
  std::uint64_t version = 0;
  std::optional<double> expires;
};

// A cookie on .example.com at /, not secure, version 0, for the session.
PlainCookie Cookie(std::u16string name, std::u16string value);
// A cookie with every property given.
PlainCookie Cookie(std::u16string name, std::u16string value, std::u16string domain,
                   std::u16string path, bool secure = false, std::uint64_t version = 0,
                   std::optional<double> expires = std::nullopt);

// Whole seconds, well in the future: the store drops expired cookies, and
// keeps expiry dates to the second only.
inline constexpr double kYear2100 = 4102444800.0;

bool operator==(const PlainCookie& a, const PlainCookie& b);
inline bool operator!=(const PlainCookie& a, const PlainCookie& b) { return !(a == b); }
void PrintTo(const PlainCookie& cookie, std::ostream* out);

// A property dictionary for `cookie` in the form the application saves:
// texts for name, value, domain and path, "TRUE" or "" for secure, the
// version as decimal digits and an NSDate for the expiry when there is one.
objcpp::Owned<NSMutableDictionary> CookieProperties(const PlainCookie& cookie);

// A cookie made by Foundation from CookieProperties(cookie); throws when
// Foundation makes none.
objcpp::Owned<NSHTTPCookie> MakeCookie(const PlainCookie& cookie);

// Any object answering the cookie accessors, read back as plain values.
// Texts that are nil read as empty.
PlainCookie Describe(id cookie);

NSHTTPCookieStorage* SharedStore();
void AddToStore(const PlainCookie& cookie);
void DeleteFromStore(const PlainCookie& cookie);
// Takes every cookie out of the shared store.
void ClearStore();
// Empties the shared store and removes the saved cookie list, so that a test
// starts from nothing even when it shares its process with others.
void ResetCookieState();
// The cookies of the shared store in the order `cookies` gives them.
std::vector<PlainCookie> StoreContents();

// The standard user defaults and the value under the saved cookie list's key.
NSUserDefaults* Defaults();
id SavedValue();
void SetSavedValue(id value);
void SynchronizeDefaults();

// Collections and texts.
NSUInteger Count(id collection);
id ObjectAt(id array, NSUInteger index);
id Entry(id dictionary, NSString* key);
std::optional<std::u16string> EntryText(id dictionary, NSString* key);
bool Equal(id a, id b);
objcpp::Owned<NSMutableArray> MakeArray(std::initializer_list<id> elements);
objcpp::Owned<NSDate> MakeDate(double secondsSince1970);
double SecondsOf(id date);
objcpp::Owned<objc_object> MakeNumber(int number);
objcpp::Owned<objc_object> MakeData(std::string_view bytes);
objcpp::Owned<objc_object> MakeDictionary();
id Null();

// Objects held without their type, as the saved list and the cookie
// accessors hold them.
template <class T>
objcpp::Owned<objc_object> AsObject(objcpp::Owned<T> owned) {
  return objcpp::adopt(objcpp::toId(owned.leak()));
}
objcpp::Owned<objc_object> TextObject(std::u16string_view text);
objcpp::Owned<objc_object> DateObject(double secondsSince1970);

// While alive, the shared store's `cookies` gives `cookies` (an NSArray, or
// nil) instead of its own list. One at a time.
class ServedCookies {
 public:
  explicit ServedCookies(id cookies);
  ServedCookies(const ServedCookies&) = delete;
  ServedCookies& operator=(const ServedCookies&) = delete;
  ~ServedCookies();

 private:
  objcpp::Owned<objc_object> cookies_;
  MethodSwap swap_;
};

// While alive, records every cookie handed to the shared store's
// `setCookie:` (described when it arrives) and passes it on to the store,
// unless `passOn` is false. One at a time.
class SetCookieRecorder {
 public:
  explicit SetCookieRecorder(bool passOn = true);
  SetCookieRecorder(const SetCookieRecorder&) = delete;
  SetCookieRecorder& operator=(const SetCookieRecorder&) = delete;
  ~SetCookieRecorder();

  const std::vector<PlainCookie>& calls() const;

 private:
  MethodSwap swap_;
};

// The cookie stand-in: an NSObject subclass answering name, value, domain,
// path, isSecure, version and expiresDate with the objects it was made with.
// Registered the first time it is asked for.
Class StandInCookieClass();

// A stand-in answering the given objects (any of them may be nil). The
// accessor `raises`, if any, raises instead of answering.
objcpp::Owned<objc_object> MakeStandInCookie(id name, id value, id domain, id path, bool secure,
                                             std::uint64_t version, id expiresDate,
                                             SEL raises = nullptr);

// What a stand-in answers; a text left out answers nil.
struct StandInAnswers {
  std::optional<std::u16string> name;
  std::optional<std::u16string> value;
  std::optional<std::u16string> domain = u".example.com";
  std::optional<std::u16string> path = u"/";
  bool secure = false;
  std::uint64_t version = 0;
  std::optional<double> expires;
  SEL raises = nullptr;  // An accessor that raises instead of answering.
};
objcpp::Owned<objc_object> MakeStandInCookie(const StandInAnswers& cookie);

}  // namespace zelk::testing
