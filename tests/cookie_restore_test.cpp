// Restoring the shared cookie store from the list saved in the standard user
// defaults.
#include "app/app_delegate.h"
#include "app/constants.h"
#include "tests/support/cookie_fixtures.h"
#include "tests/support/runtime_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace zelk::testing;
using objcpp::makeString;
using objcpp::Owned;
using objcpp::toId;

// Saves `list` as the saved cookie list and gives it back.
Owned<NSMutableArray> Save(Owned<NSMutableArray> list) {
  // The list reaches SetSavedValue as a plain id while this function keeps owning it. Handing it
  // back lets a caller keep the same object for a later comparison, as the restore-twice test
  // does.
  SetSavedValue(toId(list.get()));
  return list;
}

// Makes one saved-list element from `cookie`: the CookieProperties dictionary wrapped by AsObject
// as a generic object, so it can sit in MakeArray next to elements that are not dictionaries.
Owned<objc_object> EntryFor(const PlainCookie& cookie) {
  return AsObject(CookieProperties(cookie));
}

// Fixture for every restore test here. The parameterised suites derive from it, so each of their
// cases also starts from ResetCookieState.
class RestoreCookiesTest : public ::testing::Test {
 protected:
  // Runs before each test, so store contents and saved values left by an earlier test in the same
  // process cannot leak into this one.
  void SetUp() override { ResetCookieState(); }
};

// Domain, path, secure flag, version and expiry must all survive restoring, not only name and
// value. `plain` keeps the defaults that Cookie gives, and `lasting` changes only the expiry, so
// each property is checked against a cookie that differs in it.
TEST_F(RestoreCookiesTest, RestoresEveryPropertyOfTheSavedEntries) {
  PlainCookie plain = Cookie(u"plain", u"1");
  PlainCookie secure = Cookie(u"secure", u"2");
  secure.domain = u"www.example.org";
  secure.path = u"/account";
  secure.secure = true;
  secure.version = 1;
  PlainCookie lasting = Cookie(u"lasting", u"3");
  lasting.expires = kYear2100;
  Save(MakeArray({EntryFor(plain).get(), EntryFor(secure).get(), EntryFor(lasting).get()}));

  AppDelegate::RestoreCookies();

  // The expected order is the list order, so this also relies on the store giving cookies back in
  // the order they were set.
  EXPECT_EQ(StoreContents(), (std::vector<PlainCookie>{plain, secure, lasting}));
}

// Nothing to restore: the store is left as it was and is not even asked to
// take a cookie.
struct NothingCase {
  const char* label;
  // A factory rather than a stored object, so each run of the test makes a fresh object instead of
  // sharing one across runs.
  std::function<Owned<objc_object>()> saved;  // nil: no saved value at all
};

// gtest prints a parameter through PrintTo. Printing only the label keeps failure messages
// readable, where a byte dump of the struct and its std::function would not be.
void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.label; }

class RestoreNothing : public RestoreCookiesTest,
                       public ::testing::WithParamInterface<NothingCase> {};

// "kept" is in the store beforehand, so an unwanted clear or overwrite shows in the contents
// check. The recorder catches any setCookie:, even one that would change nothing.
TEST_P(RestoreNothing, LeavesTheStoreAsItWas) {
  AddToStore(Cookie(u"kept", u"1"));
  std::vector<PlainCookie> const before = StoreContents();
  // `saved` is held to the end of the test, so the check after restoring compares against a live
  // object.
  Owned<objc_object> const saved = GetParam().saved();
  SetSavedValue(saved.get());
  SetCookieRecorder const recorder;

  AppDelegate::RestoreCookies();

  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(StoreContents(), before);
  // Restoring must also leave the saved value alone: the same contents when there was one, and
  // still no value when nothing was saved.
  if (saved) {
    EXPECT_TRUE(Equal(SavedValue(), saved.get()));
  } else {
    EXPECT_EQ(SavedValue(), nullptr);
  }
}

// Four shapes with nothing to restore: no value, an empty array, a string, and a lone cookie
// dictionary that is not wrapped in an array.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreNothing,
    ::testing::Values(
        NothingCase{"nothing_saved", [] { return Owned<objc_object>(); }},
        NothingCase{"empty_list", [] { return AsObject(MakeArray({})); }},
        NothingCase{"text_instead_of_a_list", [] { return AsObject(makeString(u"cookies")); }},
        NothingCase{"single_entry_not_in_a_list", [] { return EntryFor(Cookie(u"lone", u"1")); }}),
    [](const ::testing::TestParamInfo<NothingCase>& info) {
      // Labels become gtest test-name suffixes, which is why they use underscores and no spaces.
      return std::string(info.param.label);
    });

// Both entries named "a" share the domain and path that Cookie defaults to, so the store treats
// the second as replacing the first.
TEST_F(RestoreCookiesTest, HandsCookiesOverInListOrderSoTheLaterDuplicateWins) {
  Save(MakeArray({EntryFor(Cookie(u"a", u"first")).get(), EntryFor(Cookie(u"b", u"only")).get(),
                  EntryFor(Cookie(u"a", u"second")).get()}));
  SetCookieRecorder const recorder;

  AppDelegate::RestoreCookies();

  // The recorder sees all three hand-overs in list order, duplicate included, so dropping repeats
  // is left to the store.
  EXPECT_EQ(recorder.calls(),
            (std::vector<PlainCookie>{Cookie(u"a", u"first"), Cookie(u"b", u"only"),
                                      Cookie(u"a", u"second")}));
  // b comes before a here: the replacing "a" ends up after "b" in the store's order rather than in
  // the first a's place.
  EXPECT_EQ(StoreContents(),
            (std::vector<PlainCookie>{Cookie(u"b", u"only"), Cookie(u"a", u"second")}));
}

// Restoring only adds to the store, so a cookie already there that is not in the list must
// survive.
TEST_F(RestoreCookiesTest, KeepsCookiesThatAreNotInTheList) {
  AddToStore(Cookie(u"fromPage", u"1"));
  Save(MakeArray({EntryFor(Cookie(u"saved", u"2")).get()}));

  AppDelegate::RestoreCookies();

  EXPECT_EQ(StoreContents(),
            (std::vector<PlainCookie>{Cookie(u"fromPage", u"1"), Cookie(u"saved", u"2")}));
}

// Restoring neither consumes nor rewrites the saved list, so a second call hands over the same two
// cookies again. The store still ends with two because each repeat replaces an identical cookie.
TEST_F(RestoreCookiesTest, RestoringTwiceHandsTheSameCookiesOverTwiceAndKeepsTheList) {
  auto const list =
      Save(MakeArray({EntryFor(Cookie(u"a", u"1")).get(), EntryFor(Cookie(u"b", u"2")).get()}));
  SetCookieRecorder const recorder;

  AppDelegate::RestoreCookies();
  AppDelegate::RestoreCookies();

  EXPECT_EQ(recorder.calls(), (std::vector<PlainCookie>{Cookie(u"a", u"1"), Cookie(u"b", u"2"),
                                                        Cookie(u"a", u"1"), Cookie(u"b", u"2")}));
  EXPECT_EQ(StoreContents(), (std::vector<PlainCookie>{Cookie(u"a", u"1"), Cookie(u"b", u"2")}));
  EXPECT_TRUE(Equal(SavedValue(), toId(list.get())));
}

// A bad element in the saved list is passed over and the rest still reach
// the store.
struct BadElementCase {
  const char* label;
  // Called once per test to make the element placed between the two good entries.
  std::function<Owned<objc_object>()> element;
  // The user defaults refuse to store a list holding an object that is not
  // a property list value, so such a list is handed to the application by
  // the defaults' arrayForKey: itself, swapped for the test.
  bool storable = true;
  // The element is a good entry for a cookie named "bad" that the store
  // refuses by raising.
  bool storeRefuses = false;
};

// Prints only the label, as for the other parameter structs.
void PrintTo(const BadElementCase& c, std::ostream* out) { *out << c.label; }

// While alive, the user defaults' arrayForKey: gives `list` for the saved
// cookie list's key.
class ServedSavedList {
 public:
  // Constructing swap_ replaces NSUserDefaults' arrayForKey: with serve. The statics are set
  // afterwards and are shared by every instance, so only one ServedSavedList can be alive at a
  // time.
  explicit ServedSavedList(id list)
      : swap_(NSUserDefaults::objcClass(), objcpp::sel::arrayForKey, AsImp(&serve)) {
    served_ = list;
    servedSwap_ = &swap_;
  }
  ~ServedSavedList() { served_ = nullptr; }

 private:
  // Only the cookie-list key gets served_. Any other key goes to the original arrayForKey: through
  // the swap, so the rest of the defaults keep working. The key is compared as text, so any string
  // equal to CookieListKey matches.
  static id serve(id self, SEL cmd, id key) {
    if (objcpp::textOf(objcpp::as<NSString>(key)) == zelk::CookieListKey) return served_;
    return servedSwap_->callOriginal<id>(self, cmd, key);
  }
  // Static because serve is a plain function and is given no pointer to its ServedSavedList.
  static inline id served_ = nullptr;
  static inline const MethodSwap* servedSwap_ = nullptr;
  MethodSwap swap_;
};

// While alive, the store's setCookie: raises for a cookie named "bad".
class RefusingStore {
 public:
  // Replaces NSHTTPCookieStorage's setCookie: for as long as this object lives, and publishes the
  // swap for the static replacement.
  RefusingStore()
      : swap_(NSHTTPCookieStorage::objcClass(), objcpp::sel::setCookie, AsImp(&setCookie)) {
    swap = &swap_;
  }
  ~RefusingStore() { swap = nullptr; }

 private:
  // Raises before the original is called, so a refused cookie never reaches the store. Every other
  // name passes through unchanged.
  static void setCookie(id self, SEL cmd, id cookie) {
    if (objcpp::textOf(objcpp::as<NSHTTPCookie>(cookie)->name()) == u"bad") {
      RaiseException(u"NSInternalInconsistencyException", u"cookie refused");
    }
    swap->callOriginal<void>(self, cmd, cookie);
  }
  static inline const MethodSwap* swap = nullptr;
  MethodSwap swap_;
};

class RestoreBadElement : public RestoreCookiesTest,
                          public ::testing::WithParamInterface<BadElementCase> {};

// The bad element sits between two good ones, so the test shows that restoring goes on past it
// instead of stopping.
TEST_P(RestoreBadElement, IsSkippedAndTheRestAreRestored) {
  PlainCookie const before = Cookie(u"before", u"1");
  PlainCookie const after = Cookie(u"after", u"2");
  Owned<objc_object> const bad = GetParam().element();
  auto const list = MakeArray({EntryFor(before).get(), bad.get(), EntryFor(after).get()});
  // A copy taken before restoring, so the later check compares against the list as it was and
  // catches changes made to the list object itself.
  auto const snapshot = objcpp::adopt(objcpp::send<id>(toId(list.get()), sel::copy));
  // For an unstorable list, arrayForKey: is made to return it directly. The optional keeps that
  // swap alive until the end of the test.
  std::optional<ServedSavedList> served;
  if (GetParam().storable) {
    SetSavedValue(toId(list.get()));
  } else {
    served.emplace(toId(list.get()));
  }
  SetCookieRecorder const recorder;
  // Installed after the recorder. The expectations below show that the recorder never lists the
  // refused "bad" cookie.
  std::optional<RefusingStore> refusing;
  if (GetParam().storeRefuses) refusing.emplace();

  AppDelegate::RestoreCookies();

  EXPECT_EQ(recorder.calls(), (std::vector<PlainCookie>{before, after}));
  EXPECT_EQ(StoreContents(), (std::vector<PlainCookie>{before, after}));
  // When the list could not be stored, the defaults hold nothing for it, so the list object itself
  // is compared. Either way it must be unchanged.
  id const listAfter = GetParam().storable ? SavedValue() : toId(list.get());
  EXPECT_TRUE(Equal(listAfter, snapshot.get()));
  // A save after restoring must write exactly the two good cookies, so the bad element must leave
  // nothing behind that breaks or widens the next save.
  AppDelegate::SaveCookies();
  EXPECT_EQ(Count(SavedValue()), 2u) << "the next save keeps the good cookies";
}

// An entry for a good cookie with `key` taken out or replaced by `value`.
Owned<objc_object> EntryWith(NSString* key, id value) {
  // Starts from a good entry named "bad", so only the key changed below makes it bad.
  auto entry = CookieProperties(Cookie(u"bad", u"x"));
  // A null `value` means the key is removed rather than replaced.
  if (value == nullptr) {
    objcpp::send(toId(entry.get()), sel::removeObjectForKey, key);
  } else {
    entry->setObjectForKey(value, key);
  }
  return AsObject(std::move(entry));
}

// A one-element array holding the text "TRUE". Its content looks like a flag, so only its kind is
// wrong.
Owned<objc_object> ListObject() { return AsObject(MakeArray({TextObject(u"TRUE").get()})); }

// The third field is false only for "null": that list cannot be stored in the defaults and is
// served through ServedSavedList instead. Only the refused-entry case sets storeRefuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreBadElement,
    ::testing::Values(
        BadElementCase{"null", [] { return objcpp::retain(Null()); }, false},
        BadElementCase{"text", [] { return AsObject(makeString(u"a=b")); }},
        BadElementCase{"list", [] { return AsObject(MakeArray({})); }},
        BadElementCase{"entry_without_name", [] { return EntryWith(NSHTTPCookieName, nullptr); }},
        BadElementCase{"entry_with_empty_value",
                       [] { return EntryWith(NSHTTPCookieValue, toId(makeString(u"").get())); }},
        // GNUstep's cookie constructor raises for a value that is not a text.
        BadElementCase{"entry_with_number_value",
                       [] { return EntryWith(NSHTTPCookieValue, MakeNumber(42).get()); }},
        BadElementCase{"entry_the_store_refuses", [] { return EntryFor(Cookie(u"bad", u"x")); },
                       true, true},
        // GNUstep's cookie constructor takes a date, data, a list or a
        // dictionary as the secure flag or the version, and a text as the
        // expiry. The cookie it makes then raises at isSecure or version, or
        // gives no date for its expiry, and would make every later save and
        // every page load beside it raise.
        BadElementCase{"date_as_secure_flag",
                       [] { return EntryWith(NSHTTPCookieSecure, DateObject(kYear2100).get()); }},
        BadElementCase{"data_as_secure_flag",
                       [] { return EntryWith(NSHTTPCookieSecure, MakeData("TRUE").get()); }},
        BadElementCase{"list_as_secure_flag",
                       [] { return EntryWith(NSHTTPCookieSecure, ListObject().get()); }},
        BadElementCase{"dictionary_as_secure_flag",
                       [] { return EntryWith(NSHTTPCookieSecure, MakeDictionary().get()); }},
        BadElementCase{"date_as_version",
                       [] { return EntryWith(NSHTTPCookieVersion, DateObject(kYear2100).get()); }},
        BadElementCase{"data_as_version",
                       [] { return EntryWith(NSHTTPCookieVersion, MakeData("1").get()); }},
        BadElementCase{"list_as_version",
                       [] { return EntryWith(NSHTTPCookieVersion, ListObject().get()); }},
        BadElementCase{"dictionary_as_version",
                       [] { return EntryWith(NSHTTPCookieVersion, MakeDictionary().get()); }},
        BadElementCase{
            "text_as_expiry",
            [] { return EntryWith(NSHTTPCookieExpires, TextObject(u"tomorrow").get()); }}),
    [](const ::testing::TestParamInfo<BadElementCase>& info) {
      return std::string(info.param.label);
    });

// A cookie object whose initialiser refuses its entry by raising is given
// back all the same.
std::vector<id> refusedCookies;
// Globals because the replacement functions are plain functions with no other way to reach test
// state.
std::vector<id> deallocatedCookies;
const MethodSwap* initSwap = nullptr;
const MethodSwap* deallocSwap = nullptr;

// Records `self` only when the original initialiser raises, then rethrows, so the routine under
// test still sees the exception.
id RecordingInitWithProperties(id self, SEL cmd, id properties) {
  try {
    return initSwap->callOriginal<id>(self, cmd, properties);
  } catch (...) {
    refusedCookies.push_back(self);
    throw;
  }
}

// Records each cookie object before its original dealloc runs.
void RecordingDealloc(id self, SEL cmd) {
  deallocatedCookies.push_back(self);
  deallocSwap->callOriginal<void>(self, cmd);
}

// The same raising entry appears twice, so two separate cookie objects are refused. The count
// check below expects exactly 2.
TEST_F(RestoreCookiesTest, ACookieWhoseInitialiserRaisesIsGivenBack) {
  Owned<objc_object> const raising = EntryWith(NSHTTPCookieValue, MakeNumber(42).get());
  Save(MakeArray({raising.get(), EntryFor(Cookie(u"good", u"1")).get(), raising.get()}));
  // Cleared because these globals outlive each test in the same process.
  refusedCookies.clear();
  deallocatedCookies.clear();
  {
    MethodSwap const init(NSHTTPCookie::objcClass(), objcpp::sel::initWithProperties,
                          AsImp(&RecordingInitWithProperties));
    MethodSwap const dealloc(NSHTTPCookie::objcClass(), sel::dealloc, AsImp(&RecordingDealloc));
    // Set after both swaps exist, because the replacements forward to the originals through these
    // pointers.
    initSwap = &init;
    deallocSwap = &dealloc;

    AppDelegate::RestoreCookies();
  }

  ASSERT_EQ(refusedCookies.size(), 2u) << "the initialiser raises for a number as the value";
  EXPECT_EQ(StoreContents(), std::vector<PlainCookie>{Cookie(u"good", u"1")});
  // Every refused object must appear among the deallocated ones.
  for (id const refused : refusedCookies) {
    EXPECT_NE(std::find(deallocatedCookies.begin(), deallocatedCookies.end(), refused),
              deallocatedCookies.end())
        << "a refused cookie object was never given back";
  }
}

// --- The messages the routine sends ------------------------------------------

// Watches the routine's operations, each under its name in the routine's
// table of calls, and the reads of the made cookie.
void WatchRestoring(CallTrace& trace) {
  namespace osel = objcpp::sel;
  Class const cookie = NSHTTPCookie::objcClass();
  // Uses the class of the actual defaults object, so the watch sits on the class whose
  // arrayForKey: is really called.
  Class const defaults = object_getClass(toId(Defaults()));
  // Each label must match a string that RestoreCalls puts in its expected list.
  // initWithProperties: is watched on the class that AllocatedClass gives for cookies.
  trace.watchClass<id>("standardUserDefaults", NSUserDefaults::objcClass(),
                       osel::standardUserDefaults)
      .watch<id, id>("arrayForKey:", defaults, osel::arrayForKey)
      .watch<id, id>("initWithProperties:", AllocatedClass(cookie), osel::initWithProperties)
      .watch<id>("name", cookie, osel::name)
      .watch<id>("value", cookie, osel::value)
      .watch<id>("domain", cookie, osel::domain)
      .watch<id>("path", cookie, osel::path)
      .watch<objcpp::Bool>("isSecure", cookie, osel::isSecure)
      .watch<NSUInteger>("version", cookie, osel::version)
      .watch<id>("expiresDate", cookie, osel::expiresDate)
      .watchClass<id>("sharedHTTPCookieStorage", NSHTTPCookieStorage::objcClass(),
                      osel::sharedHTTPCookieStorage)
      .watch<void, id>("setCookie:", NSHTTPCookieStorage::objcClass(), osel::setCookie);
}

// good leads to full reads and setCookie:, makesNoCookie stops after initialisation, and
// versionRaises stops after version.
enum class Element { good, makesNoCookie, versionRaises };

// Builds the expected trace. For example, {good, makesNoCookie} gives the two lookups, then
// initWithProperties:, six reads, expiresDate, sharedHTTPCookieStorage and setCookie: for the good
// element, then one more initWithProperties: for the other: 13 entries in all.
std::vector<std::string> RestoreCalls(const std::vector<Element>& elements) {
  std::vector<std::string> calls{"standardUserDefaults", "arrayForKey:"};
  for (Element const element : elements) {
    calls.push_back("initWithProperties:");
    if (element == Element::makesNoCookie) continue;
    calls.insert(calls.end(), {"name", "value", "domain", "path", "isSecure", "version"});
    if (element == Element::versionRaises) continue;
    calls.insert(calls.end(), {"expiresDate", "sharedHTTPCookieStorage", "setCookie:"});
  }
  return calls;
}

struct RestoreTraceCase {
  const char* label;
  bool saved;  // Whether there is a list at all.
  std::vector<Element> elements;
};

void PrintTo(const RestoreTraceCase& c, std::ostream* out) { *out << c.label; }

class RestoreCallTrace : public RestoreCookiesTest,
                         public ::testing::WithParamInterface<RestoreTraceCase> {};

TEST_P(RestoreCallTrace, SendsTheRoutinesCallsInItsOrder) {
  auto const list = MakeArray({});
  for (Element const element : GetParam().elements) {
    // Names run c0, c1, … from the list's count at that moment, so bad elements use up a number
    // too. One character is enough for up to ten elements.
    std::u16string const name = u"c" + std::u16string(1, u'0' + Count(toId(list.get())));
    Owned<objc_object> const entry =
        element == Element::good ? EntryFor(Cookie(name, u"v"))
        : element == Element::makesNoCookie
            ? EntryWith(NSHTTPCookieName, nullptr)
            : EntryWith(NSHTTPCookieVersion, DateObject(kYear2100).get());
    list->addObject(entry.get());
  }
  // retain gives Save its own reference. Without a saved list, only the two lookups are expected,
  // the same trace as for an empty list.
  if (GetParam().saved) Save(objcpp::retain(list.get()));
  // TracedCalls runs RestoreCookies with the watches set up by WatchRestoring and gives back the
  // labels in call order.
  EXPECT_EQ(TracedCalls(&WatchRestoring, &AppDelegate::RestoreCookies),
            RestoreCalls(GetParam().elements));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreCallTrace,
    ::testing::Values(
        RestoreTraceCase{"nothing_saved", false, {}},
        RestoreTraceCase{"empty_list", true, {}},
        RestoreTraceCase{"three_cookies", true, {Element::good, Element::good, Element::good}},
        RestoreTraceCase{"bad_elements_between_good_ones", true,
                         {Element::good, Element::makesNoCookie, Element::good,
                          Element::versionRaises, Element::good}}),
    [](const ::testing::TestParamInfo<RestoreTraceCase>& info) {
      // Labels are used as test-name suffixes.
      return std::string(info.param.label);
    });

}  // namespace
