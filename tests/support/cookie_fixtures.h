// Helpers for tests and benchmarks of the saved cookie list: cookies made
// from plain descriptions, the shared cookie store and the standard user
// defaults read back as plain values, a cookie stand-in class, and swapped
// method implementations that are put back when their guard goes.
//
// Nothing here needs a test framework, so that the benchmarks can use it too;
// a helper that cannot do its work throws std::runtime_error.
#pragma once

#include "objcpp/foundation.h"
#include "objcpp/text.h"
#include "uikit/foundation_gnustep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::testing {

// Every selector of the Linux side, the application's among them.
namespace sel = uikit::sel;

// A cookie as plain values. `expires` is seconds since 1970; nothing for a
// session cookie.
struct CookieSpec {
  std::u16string name;
  std::u16string value;
  std::u16string domain = u".example.com";
  std::u16string path = u"/";
  bool secure = false;
  std::uint64_t version = 0;
  std::optional<double> expires;
};

bool operator==(const CookieSpec& a, const CookieSpec& b);
inline bool operator!=(const CookieSpec& a, const CookieSpec& b) { return !(a == b); }
void PrintTo(const CookieSpec& cookie, std::ostream* out);

// A property dictionary for `cookie` in the form the application saves:
// texts for name, value, domain and path, "TRUE" or "" for secure, the
// version as decimal digits and an NSDate for the expiry when there is one.
objcpp::Owned<NSMutableDictionary> CookieProperties(const CookieSpec& cookie);

// A cookie made by Foundation from CookieProperties(cookie); throws when
// Foundation makes none.
objcpp::Owned<NSHTTPCookie> MakeCookie(const CookieSpec& cookie);

// Any object answering the cookie accessors, read back as plain values.
// Texts that are nil read as empty.
CookieSpec Describe(id cookie);

NSHTTPCookieStorage* SharedStore();
void AddToStore(const CookieSpec& cookie);
void DeleteFromStore(const CookieSpec& cookie);
// Takes every cookie out of the shared store.
void ClearStore();
// Empties the shared store and removes the saved cookie list, so that a test
// starts from nothing even when it shares its process with others.
void ResetCookieState();
// The cookies of the shared store in the order `cookies` gives them.
std::vector<CookieSpec> StoreContents();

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

// Raises an NSException, as Foundation does when it refuses something.
[[noreturn]] void RaiseException(std::u16string_view name, std::u16string_view reason);

// Swaps the implementation of an instance method of `cls` for the lifetime of
// the guard. A method that `cls` inherits is overridden in `cls` alone (the
// superclass keeps its own), and the override then calls the inherited
// implementation again once the guard is gone.
class MethodSwap {
 public:
  MethodSwap(Class cls, SEL sel, IMP replacement);
  MethodSwap(const MethodSwap&) = delete;
  MethodSwap& operator=(const MethodSwap&) = delete;
  ~MethodSwap();

  // Calls the implementation that was in place before the swap.
  template <class R = void, class... A>
  R callOriginal(id self, SEL sel, A... args) const {
    return objcpp::detail::functionCast<objcpp::detail::Implementation<R, A...>>(original_)(
        self, sel, args...);
  }

 private:
  Method method_;
  IMP original_;
};

template <class R, class... A>
IMP AsImp(R (*body)(id, SEL, A...)) {
  return objcpp::detail::functionCast<IMP>(body);
}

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

  const std::vector<CookieSpec>& calls() const;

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

// A stand-in for `cookie`; a text left out answers nil.
struct StandInSpec {
  std::optional<std::u16string> name;
  std::optional<std::u16string> value;
  std::optional<std::u16string> domain = u".example.com";
  std::optional<std::u16string> path = u"/";
  bool secure = false;
  std::uint64_t version = 0;
  std::optional<double> expires;
  SEL raises = nullptr;  // An accessor that raises instead of answering.
};
objcpp::Owned<objc_object> MakeStandInCookie(const StandInSpec& cookie);

// Records, in order and under their labels, the watched messages that are
// sent while the trace is alive. A watched message sent while another one is
// running is that one's own doing and is not recorded: the trace holds the
// messages the code under test sends itself. One trace at a time.
//
// Watch a method on the class of the objects it is sent to: GCC's runtime
// does not carry a new implementation of a class's own method into the
// dispatch table of a subclass that has been used already. A method that the
// class inherits is overridden in it, which every runtime sees.
class CallTrace {
 public:
  static constexpr std::size_t kMaxWatched = 24;

  CallTrace();
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;
  ~CallTrace();

  // Watches the instance method `sel` of `cls`, whose implementation has the
  // type R(id, SEL, A...).
  template <class R, class... A>
  CallTrace& watch(std::string label, Class cls, SEL sel) {
    return add(std::move(label), cls, sel, tracedImp<R, A...>(used(), Slots()));
  }
  // Watches the class method `sel` of `cls`.
  template <class R, class... A>
  CallTrace& watchClass(std::string label, Class cls, SEL sel) {
    return watch<R, A...>(std::move(label), object_getClass(objcpp::toId(cls)), sel);
  }

  const std::vector<std::string>& calls() const;

 private:
  using Slots = std::make_index_sequence<kMaxWatched>;

  static std::size_t used();
  CallTrace& add(std::string label, Class cls, SEL sel, IMP traced);
  // Records the call of slot `slot` unless another is running, then runs
  // the original.
  static const MethodSwap& enter(std::size_t slot);
  static void leave();

  template <std::size_t Slot, class R, class... A>
  static R traced(id self, SEL cmd, A... args) {
    struct Running {
      ~Running() { leave(); }
    } const running;
    return enter(Slot).callOriginal<R>(self, cmd, args...);
  }

  template <class R, class... A, std::size_t... Slot>
  static IMP tracedImp(std::size_t slot, std::index_sequence<Slot...>) {
    static const std::array<IMP, kMaxWatched> imps{AsImp(&traced<Slot, R, A...>)...};
    return imps.at(slot);
  }
};

// The watched calls that `run` makes, with the watches that `watch` sets up.
std::vector<std::string> TracedCalls(const std::function<void(CallTrace&)>& watch,
                                     const std::function<void()>& run);

// The class of the objects that `alloc` gives for `cls`: where a class
// cluster's initialisers are found.
Class AllocatedClass(Class cls);

}  // namespace zelk::testing
