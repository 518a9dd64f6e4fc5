// Saving the shared cookie store into the standard user defaults.
#include "app/app_delegate.h"
#include "app/constants.h"
#include "tests/support/cookie_fixtures.h"
#include "tests/support/runtime_tools.h"
#include "tests/support/isolation.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace zelk::testing;
using objcpp::adopt;
using objcpp::makeString;
using objcpp::toId;

// Takes the cookie by value, so callers can pass a temporary from Cookie straight in.
PlainCookie Expiring(PlainCookie cookie, double expires) {
  cookie.expires = expires;
  return cookie;
}

// The saved cookie list: present and an array. Fails the test otherwise.
id SavedList() {
  // A missing or non-array value gives a non-fatal failure and nullptr, so callers can test for
  // nullptr and stop instead of sending messages to the wrong kind of object.
  id const saved = SavedValue();
  EXPECT_TRUE(objcpp::isKindOf(saved, NSArray::objcClass())) << "no list saved";
  return objcpp::isKindOf(saved, NSArray::objcClass()) ? saved : nullptr;
}

// Each UTF-16 unit is narrowed to a char, which leaves ASCII digits as they are. from_chars must
// then take the whole string. "1" gives 1; "" fails because it is empty; "1a" fails because end
// stops at 'a'; a number above 18446744073709551615 fails as out of range. On failure it returns
// 0.
std::uint64_t ParseDecimal(const std::u16string& text) {
  std::string const digits(text.begin(), text.end());
  std::uint64_t number = 0;
  auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  EXPECT_TRUE(error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
      << "version entry \"" << digits << "\" is not decimal digits";
  return number;
}

// One saved entry read back as a cookie, checking on the way that each entry
// has the kind of object the cookie constructor reads.
PlainCookie SavedCookie(id entry) {
  // A missing text becomes "<missing>", so it shows up as a mismatch in the later comparison
  // instead of stopping the read.
  PlainCookie cookie;
  cookie.name = EntryText(entry, NSHTTPCookieName).value_or(u"<missing>");
  cookie.value = EntryText(entry, NSHTTPCookieValue).value_or(u"<missing>");
  cookie.domain = EntryText(entry, NSHTTPCookieDomain).value_or(u"<missing>");
  cookie.path = EntryText(entry, NSHTTPCookiePath).value_or(u"<missing>");
  // The secure entry must be one of the two flag texts. Anything else, a missing entry included,
  // fails the check and is read as not secure.
  auto const secure = EntryText(entry, NSHTTPCookieSecure);
  EXPECT_TRUE(secure == zelk::SecureFlagTrueText || secure == zelk::SecureFlagFalseText)
      << "secure entry is not one of the two flag texts";
  cookie.secure = secure == zelk::SecureFlagTrueText;
  // A missing version reads as empty text, which ParseDecimal reports and turns into 0.
  cookie.version = ParseDecimal(EntryText(entry, NSHTTPCookieVersion).value_or(u""));
  // The expiry is optional and is only copied when present. Otherwise the cookie keeps
  // PlainCookie's default.
  if (id const expires = Entry(entry, NSHTTPCookieExpires)) {
    EXPECT_TRUE(objcpp::isKindOf(expires, NSDate::objcClass())) << "expiry entry is not a date";
    cookie.expires = SecondsOf(expires);
  }
  return cookie;
}

// Empty when there is no list; SavedList has already reported that failure.
std::vector<PlainCookie> SavedCookies() {
  std::vector<PlainCookie> cookies;
  if (id const list = SavedList()) {
    for (NSUInteger i = 0; i < Count(list); ++i) cookies.push_back(SavedCookie(ObjectAt(list, i)));
  }
  return cookies;
}

// The entry of the saved `list` for the cookie named `name`.
id SavedEntryNamed(id list, std::u16string_view name) {
  // The first entry with that name wins, and nullptr means none matched.
  for (NSUInteger i = 0; i < Count(list); ++i) {
    if (EntryText(ObjectAt(list, i), NSHTTPCookieName) == name) return ObjectAt(list, i);
  }
  return nullptr;
}

// The store's own cookie object named `name`.
NSHTTPCookie* StoredCookie(const std::u16string& name) {
  // Searches the store's current cookies and returns the first with that name.
  NSArray* const cookies = SharedStore()->cookies();
  for (NSUInteger i = 0; i < cookies->count(); ++i) {
    auto* const cookie = objcpp::as<NSHTTPCookie>(cookies->objectAtIndex(i));
    if (objcpp::textOf(cookie->name()) == name) return cookie;
  }
  return nullptr;
}

// An old list, from an earlier save, holding one cookie.
objcpp::Owned<NSMutableArray> OldList() {
  // An entry for "old" with value "stale", so a save that fails to overwrite leaves a cookie that
  // is clearly not from the store.
  return MakeArray({toId(CookieProperties(Cookie(u"old", u"stale")).get())});
}

// Each test starts from an empty store and no saved list, also when the
// tests share one process.
class SaveCookiesTest : public ::testing::Test {
 protected:
  // Clears the store and the saved list before each test.
  void SetUp() override { ResetCookieState(); }
};

// --- Saving the real store ----------------------------------------------------

TEST_F(SaveCookiesTest, EmptyStoreWritesAnEmptyListOverTheOldOne) {
  // An old list is in place, so the test shows the save writes an empty list over it rather than
  // leaving it or removing the key.
  SetSavedValue(toId(OldList().get()));
  ASSERT_TRUE(StoreContents().empty());

  AppDelegate::SaveCookies();

  id const list = SavedList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Count(list), 0u);
}

// The three cookies differ in domain, path, expiry, secure flag and version. The expected order
// comes from the store itself, not from the order they were added.
TEST_F(SaveCookiesTest, SavesEveryCookieInTheOrderTheStoreGivesThem) {
  AddToStore(Cookie(u"session", u"abc123", u".example.com", u"/"));
  AddToStore(Expiring(Cookie(u"theme", u"dark", u"www.example.org", u"/settings"), kYear2100));
  PlainCookie secure = Cookie(u"token", u"x-y-z", u"secure.example.net", u"/api");
  secure.secure = true;
  secure.version = 1;
  AddToStore(secure);
  std::vector<PlainCookie> const stored = StoreContents();
  ASSERT_EQ(stored.size(), 3u);

  AppDelegate::SaveCookies();

  EXPECT_EQ(SavedCookies(), stored);
}

// Records the messages the application sends to the user defaults.
struct DefaultsRecord {
  // Every key given to setValue:forKey:, with a nil key kept as "<nil>".
  std::vector<std::u16string> keys;
  // The value of the last write, retained so it outlives the defaults' own copy.
  objcpp::Owned<objc_object> lastValue;
  // How many times synchronize was sent.
  int synchronizations = 0;
  const MethodSwap* setValueSwap = nullptr;
  const MethodSwap* synchronizeSwap = nullptr;
};
// Global because the replacement functions are plain functions and reach the record only through
// this pointer.
DefaultsRecord* defaultsRecord = nullptr;

// Records the call and then forwards it, so the value really reaches the defaults.
void RecordSetValue(id self, SEL cmd, id value, id key) {
  defaultsRecord->keys.push_back(objcpp::textOf(objcpp::as<NSString>(key)).value_or(u"<nil>"));
  defaultsRecord->lastValue = objcpp::retain(value);
  defaultsRecord->setValueSwap->callOriginal<void>(self, cmd, value, key);
}

objcpp::Bool RecordSynchronize(id self, SEL cmd) {
  ++defaultsRecord->synchronizations;
  return defaultsRecord->synchronizeSwap->callOriginal<objcpp::Bool>(self, cmd);
}

// The save must make exactly one write, under CookieListKey, and no synchronize call.
TEST_F(SaveCookiesTest, WritesTheListOnceUnderItsKeyAndLeavesWritingToDiskToTheSystem) {
  AddToStore(Cookie(u"a", u"1"));
  AddToStore(Cookie(u"b", u"2"));
  DefaultsRecord record;
  defaultsRecord = &record;
  {
    MethodSwap const setValue(NSUserDefaults::objcClass(), objcpp::sel::setValue_forKey,
                              AsImp(&RecordSetValue));
    MethodSwap const synchronize(NSUserDefaults::objcClass(), sel::synchronize,
                                 AsImp(&RecordSynchronize));
    record.setValueSwap = &setValue;
    record.synchronizeSwap = &synchronize;

    AppDelegate::SaveCookies();
  }
  // Cleared once the swaps are gone, so nothing later writes through a pointer to this finished
  // record.
  defaultsRecord = nullptr;

  EXPECT_EQ(record.keys, std::vector<std::u16string>{std::u16string(zelk::CookieListKey)});
  EXPECT_EQ(record.synchronizations, 0);
  ASSERT_TRUE(record.lastValue);
  EXPECT_EQ(Count(record.lastValue.get()), 2u);
}

// A session cookie's entry has exactly six keys, with no expiry key at all. An expiring one adds
// the expiry as a seventh.
TEST_F(SaveCookiesTest, EntryHoldsSixPropertiesAndTheCookiesOwnExpiryDateWhenItHasOne) {
  AddToStore(Cookie(u"session", u"s"));
  AddToStore(Expiring(Cookie(u"lasting", u"l"), kYear2100));

  AppDelegate::SaveCookies();

  id const list = SavedList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 2u);
  NSString* const alwaysThere[] = {NSHTTPCookieName,   NSHTTPCookieValue,  NSHTTPCookieDomain,
                                   NSHTTPCookiePath,   NSHTTPCookieSecure, NSHTTPCookieVersion};
  for (NSUInteger i = 0; i < 2; ++i) {
    id const entry = ObjectAt(list, i);
    for (NSString* const key : alwaysThere) {
      EXPECT_NE(Entry(entry, key), nullptr) << "entry " << i << " lacks " << objcpp::toUtf8(*objcpp::textOf(key));
    }
  }
  id const session = SavedEntryNamed(list, u"session");
  id const lasting = SavedEntryNamed(list, u"lasting");
  ASSERT_TRUE(session != nullptr && lasting != nullptr);
  EXPECT_EQ(Count(session), 6u);
  EXPECT_EQ(Entry(session, NSHTTPCookieExpires), nullptr);
  EXPECT_EQ(Count(lasting), 7u);
  // The store hands out the same cookie and the same date object every time
  // it is asked; the entry holds that object itself, not a copy.
  NSHTTPCookie* const stored = StoredCookie(u"lasting");
  ASSERT_NE(stored, nullptr);
  // If the store gave a new date object on each call, the identity check below would prove
  // nothing.
  ASSERT_EQ(stored->expiresDate(), stored->expiresDate());
  EXPECT_EQ(Entry(lasting, NSHTTPCookieExpires), toId(stored->expiresDate()));
}

// A secure flag and version, with the texts the saved entry must hold for them.
struct FlagCase {
  bool secure;
  std::uint64_t version;
  std::u16string_view secureText;
  std::u16string_view versionText;
};

void PrintTo(const FlagCase& c, std::ostream* out) {
  *out << (c.secure ? "secure" : "not secure") << ", version " << c.version;
}

class SaveCookieFlags : public SaveCookiesTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SaveCookieFlags, SecureFlagAndVersionAreSavedAsTexts) {
  PlainCookie cookie = Cookie(u"flagged", u"v");
  cookie.secure = GetParam().secure;
  cookie.version = GetParam().version;
  AddToStore(cookie);

  AppDelegate::SaveCookies();

  id const list = SavedList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 1u);
  EXPECT_EQ(EntryText(ObjectAt(list, 0), NSHTTPCookieSecure), GetParam().secureText);
  EXPECT_EQ(EntryText(ObjectAt(list, 0), NSHTTPCookieVersion), GetParam().versionText);
}

// As the four cases show, "not secure" is saved as an empty text and "secure" as "TRUE". The
// version is saved as its decimal digits.
INSTANTIATE_TEST_SUITE_P(Flags, SaveCookieFlags,
                         ::testing::Values(FlagCase{false, 0, u"", u"0"},
                                           FlagCase{true, 0, u"TRUE", u"0"},
                                           FlagCase{false, 1, u"", u"1"},
                                           FlagCase{true, 1, u"TRUE", u"1"}));

struct TextCase {
  const char* label;
  std::u16string text;
};

// Appends the 14-unit piece until there are at least 8000 units: 572 pieces, 8008 units. Whole
// pieces are added, so the surrogate pair in each is never split.
std::u16string LongText() {
  std::u16string text;
  while (text.size() < 8000) text += u"long-Ωmega-\U0001F600-";
  return text;
}

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

class SaveCookieTexts : public SaveCookiesTest, public ::testing::WithParamInterface<TextCase> {};

// Each field gets its own prefix, and the domain also gets a suffix, so texts that land in the
// wrong field show as a mismatch.
TEST_P(SaveCookieTexts, TextsReachTheirEntriesUnchanged) {
  std::u16string const& text = GetParam().text;
  PlainCookie const cookie =
      Cookie(u"n" + text, u"v" + text, u"d" + text + u".example.com", u"/p" + text);
  AddToStore(cookie);
  ASSERT_EQ(StoreContents(), std::vector<PlainCookie>{cookie}) << "the store keeps texts as given";

  AppDelegate::SaveCookies();

  id const list = SavedList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 1u);
  id const entry = ObjectAt(list, 0);
  EXPECT_EQ(EntryText(entry, NSHTTPCookieName), cookie.name);
  EXPECT_EQ(EntryText(entry, NSHTTPCookieValue), cookie.value);
  EXPECT_EQ(EntryText(entry, NSHTTPCookieDomain), cookie.domain);
  EXPECT_EQ(EntryText(entry, NSHTTPCookiePath), cookie.path);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SaveCookieTexts,
    ::testing::Values(TextCase{"spaces", u" a  b "}, TextCase{"quotes", u"\"double\" 'single'"},
                      TextCase{"non_ascii", u"Grüße-東京-Ελλάδα"},
                      TextCase{"surrogate_pair", u"\U0001F36A"},
                      TextCase{"long", LongText()}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// After the first save, "a" is deleted, "b" is replaced with value 2 and "c" is added. The second
// save must describe only that store: b=2 and c=1, with no trace of "a".
TEST_F(SaveCookiesTest, SecondSaveDescribesTheStoreAtThatSaveOnly) {
  AddToStore(Cookie(u"a", u"1"));
  AddToStore(Cookie(u"b", u"1"));
  AppDelegate::SaveCookies();
  ASSERT_EQ(SavedCookies().size(), 2u);

  DeleteFromStore(Cookie(u"a", u"1"));
  AddToStore(Cookie(u"b", u"2"));  // Replaces b.
  AddToStore(Cookie(u"c", u"1"));
  std::vector<PlainCookie> const stored = StoreContents();
  ASSERT_EQ(stored.size(), 2u);

  AppDelegate::SaveCookies();

  EXPECT_EQ(SavedCookies(), stored);
}

// Saving must not change the store or its jar file. jarBefore must be non-empty so the file
// comparison means something, and the recorder checks that no setCookie: is sent.
TEST_F(SaveCookiesTest, LeavesTheStoreAndItsJarAsTheyWere) {
  AddToStore(Cookie(u"a", u"1"));
  AddToStore(Expiring(Cookie(u"b", u"2", u"www.example.org", u"/x"), kYear2100));
  PlainCookie secure = Cookie(u"c", u"3");
  secure.secure = true;
  AddToStore(secure);
  std::vector<PlainCookie> const before = StoreContents();
  std::string const jar = UserLibraryDirectory() + "/Cookies/Cookies.plist";
  std::string const jarBefore = ReadFile(jar);
  ASSERT_FALSE(jarBefore.empty());

  {
    SetCookieRecorder const recorder;
    AppDelegate::SaveCookies();
    EXPECT_TRUE(recorder.calls().empty());
  }

  EXPECT_EQ(StoreContents(), before);
  EXPECT_EQ(ReadFile(jar), jarBefore);
}

// --- Cookies that GNUstep's store cannot hold, through stand-ins ------------
//
// GNUstep's store refuses a cookie with an empty text, and its cookies always
// have texts; the device's may have an empty value. Stand-in cookies served
// in place of the store's list reach the cases that the store cannot.

StandInAnswers StandIn(std::u16string name, std::u16string value) {
  // Fills only the name and value; every other answer keeps StandInAnswers' default.
  StandInAnswers cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  return cookie;
}

// An entry's four texts; nothing for a text that is missing.
struct EntryTexts {
  // optional tells a missing key (nullopt) apart from an empty text.
  std::optional<std::u16string> name, value, domain, path;
  bool operator==(const EntryTexts& other) const {
    return name == other.name && value == other.value && domain == other.domain &&
           path == other.path;
  }
};

// Prints nil and "" differently, so a failure shows which of the two a field held.
void PrintTo(const EntryTexts& texts, std::ostream* out) {
  auto print = [out](const std::optional<std::u16string>& text) {
    if (text) {
      *out << '"' << objcpp::toUtf8(*text) << '"';
    } else {
      *out << "nil";
    }
  };
  *out << "{";
  print(texts.name);
  *out << ", ";
  print(texts.value);
  *out << ", ";
  print(texts.domain);
  *out << ", ";
  print(texts.path);
  *out << "}";
}

EntryTexts TextsOf(const StandInAnswers& cookie) {
  return {cookie.name, cookie.value, cookie.domain, cookie.path};
}

// Reads each entry's four texts in list order; empty when SavedList has reported that no list is
// there.
std::vector<EntryTexts> SavedTexts() {
  std::vector<EntryTexts> texts;
  if (id const list = SavedList()) {
    for (NSUInteger i = 0; i < Count(list); ++i) {
      id const entry = ObjectAt(list, i);
      texts.push_back({EntryText(entry, NSHTTPCookieName), EntryText(entry, NSHTTPCookieValue),
                       EntryText(entry, NSHTTPCookieDomain), EntryText(entry, NSHTTPCookiePath)});
    }
  }
  return texts;
}

enum class Field { name, value, domain, path };

struct OddTextCase {
  const char* label;
  Field field;
  bool isNil;  // nil when true, the empty text otherwise
};

void PrintTo(const OddTextCase& c, std::ostream* out) { *out << c.label; }

class SaveStandInTexts : public SaveCookiesTest,
                         public ::testing::WithParamInterface<OddTextCase> {};

// A cookie whose text is nil gives no entry and the others are saved; an
// empty text is saved as it is.
TEST_P(SaveStandInTexts, NilTextLeavesTheCookieOutAndEmptyTextIsSaved) {
  // The odd cookie sits between two good ones, so leaving it out must not drop its neighbours.
  StandInAnswers const first = StandIn(u"first", u"1");
  StandInAnswers odd = StandIn(u"odd", u"2");
  // A nil text is nullopt; otherwise the chosen field is set to the empty text.
  std::optional<std::u16string> const oddText =
      GetParam().isNil ? std::nullopt : std::optional<std::u16string>(u"");
  switch (GetParam().field) {
    case Field::name: odd.name = oddText; break;
    case Field::value: odd.value = oddText; break;
    case Field::domain: odd.domain = oddText; break;
    case Field::path: odd.path = oddText; break;
  }
  StandInAnswers const last = StandIn(u"last", u"3");
  auto const cookies = MakeArray({MakeStandInCookie(first).get(), MakeStandInCookie(odd).get(),
                                  MakeStandInCookie(last).get()});
  // For the rest of the test, the save reads this array as the store's cookies.
  ServedCookies const served(toId(cookies.get()));

  AppDelegate::SaveCookies();

  // The odd cookie is expected only when its text is empty, not nil.
  std::vector<EntryTexts> expected{TextsOf(first)};
  if (!GetParam().isNil) expected.push_back(TextsOf(odd));
  expected.push_back(TextsOf(last));
  EXPECT_EQ(SavedTexts(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    OddTexts, SaveStandInTexts,
    ::testing::Values(OddTextCase{"nil_name", Field::name, true},
                      OddTextCase{"nil_value", Field::value, true},
                      OddTextCase{"nil_domain", Field::domain, true},
                      OddTextCase{"nil_path", Field::path, true},
                      OddTextCase{"empty_name", Field::name, false},
                      OddTextCase{"empty_value", Field::value, false},
                      OddTextCase{"empty_domain", Field::domain, false},
                      OddTextCase{"empty_path", Field::path, false}),
    [](const ::testing::TestParamInfo<OddTextCase>& info) { return std::string(info.param.label); });

// A nil cookie list must leave the old saved list as it was. An empty store, by contrast, writes
// an empty list over it.
TEST_F(SaveCookiesTest, NilCookieListKeepsTheOldList) {
  auto const old = OldList();
  SetSavedValue(toId(old.get()));
  ServedCookies const served(nullptr);

  AppDelegate::SaveCookies();

  id const saved = SavedValue();
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(Equal(saved, toId(old.get())));
}

// 2^64 − 1 is 18446744073709551615, 20 digits. The saved text must hold them all.
TEST_F(SaveCookiesTest, LargestVersionIsSavedAsAllItsDigits) {
  StandInAnswers cookie = StandIn(u"versioned", u"v");
  cookie.version = std::numeric_limits<std::uint64_t>::max();
  auto const cookies = MakeArray({MakeStandInCookie(cookie).get()});
  ServedCookies const served(toId(cookies.get()));

  AppDelegate::SaveCookies();

  id const list = SavedList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 1u);
  EXPECT_EQ(EntryText(ObjectAt(list, 0), NSHTTPCookieVersion), u"18446744073709551615");
}

// The user defaults keep the very list they are given until they write it
// out; an entry sharing the cookie's own text objects would change with them.
TEST_F(SaveCookiesTest, EntriesHoldTheirOwnTextsNotTheCookiesObjects) {
  // Mutable strings made by alloc and initWithString:, so the cookie's own text objects can be
  // changed after the save.
  Class const mutableString = objc_getClass("NSMutableString");
  auto makeMutable = [mutableString](std::u16string_view text) {
    id const allocated = objcpp::send<id>(toId(mutableString), objcpp::sel::alloc);
    return adopt(objcpp::send<id>(allocated, sel::initWithString, makeString(text).get()));
  };
  auto const name = makeMutable(u"name");
  auto const value = makeMutable(u"value");
  auto const domain = makeMutable(u".example.com");
  auto const path = makeMutable(u"/");
  auto const cookies = MakeArray({MakeStandInCookie(name.get(), value.get(), domain.get(),
                                                    path.get(), false, 0, nullptr)
                                      .get()});
  ServedCookies const served(toId(cookies.get()));

  AppDelegate::SaveCookies();
  // Changes each text after saving. The entries must still hold the original texts, which shows
  // the save stored its own texts.
  for (id const text : {name.get(), value.get(), domain.get(), path.get()}) {
    objcpp::send(text, sel::appendString, makeString(u"-changed").get());
  }

  EXPECT_EQ(SavedTexts(), (std::vector<EntryTexts>{{u"name", u"value", u".example.com", u"/"}}));
}

// A cookie whose properties raise or give the wrong kind of object is left
// out on its own: every other cookie is saved, and the list is stored.
struct BadCookieCase {
  const char* label;
  std::function<objcpp::Owned<objc_object>()> cookie;
};

void PrintTo(const BadCookieCase& c, std::ostream* out) { *out << c.label; }

class SaveBadCookie : public SaveCookiesTest, public ::testing::WithParamInterface<BadCookieCase> {};

// SavedCookies also runs SavedCookie's kind checks on every kept entry, so the size check covers
// the kinds of both good entries.
TEST_P(SaveBadCookie, IsLeftOutAndEveryOtherCookieIsSaved) {
  StandInAnswers const first = StandIn(u"first", u"1");
  StandInAnswers const last = StandIn(u"last", u"3");
  auto const cookies = MakeArray({MakeStandInCookie(first).get(), GetParam().cookie().get(),
                                  MakeStandInCookie(last).get()});
  ServedCookies const served(toId(cookies.get()));
  SetSavedValue(toId(OldList().get()));

  AppDelegate::SaveCookies();

  EXPECT_EQ(SavedTexts(), (std::vector<EntryTexts>{TextsOf(first), TextsOf(last)}));
  EXPECT_EQ(SavedCookies().size(), 2u);  // Each entry of the kinds a cookie is made from.
}

// A cookie that GNUstep makes from a good entry with `value` under `key`.
objcpp::Owned<objc_object> FoundationCookieWith(NSString* key, objcpp::Owned<objc_object> value) {
  // Builds a real NSHTTPCookie from a good entry with one key changed. If initWithProperties:
  // returns nil, it throws, so a case the constructor refuses fails loudly instead of testing
  // nothing.
  auto const properties = CookieProperties(Cookie(u"odd", u"2"));
  properties->setObjectForKey(value.get(), key);
  auto cookie = adopt(NSHTTPCookie::alloc()->initWithProperties(properties.get()));
  if (!cookie) throw std::runtime_error("Foundation makes no cookie of the entry");
  return AsObject(std::move(cookie));
}

objcpp::Owned<objc_object> EmptyList() { return AsObject(MakeArray({})); }

// A stand-in with the texts of a good cookie and `objects` in their place
// where given: name, value, domain, path, expiry.
objcpp::Owned<objc_object> StandInWith(std::optional<objcpp::Owned<objc_object>> name,
                                       std::optional<objcpp::Owned<objc_object>> value,
                                       std::optional<objcpp::Owned<objc_object>> domain,
                                       std::optional<objcpp::Owned<objc_object>> path,
                                       objcpp::Owned<objc_object> expires = nullptr) {
  // The given object when one is there, otherwise a fresh text object holding `text`.
  auto const pick = [](std::optional<objcpp::Owned<objc_object>>& given, std::u16string_view text) {
    return given ? *given : TextObject(text);
  };
  return MakeStandInCookie(pick(name, u"odd").get(), pick(value, u"2").get(),
                           pick(domain, u".example.com").get(), pick(path, u"/").get(), false, 0,
                           expires.get());
}

// A "odd"/"2" cookie whose `raises` answer is set to `accessor`; the *_raises cases use it.
objcpp::Owned<objc_object> Raising(const objcpp::Selector& accessor) {
  StandInAnswers cookie = StandIn(u"odd", u"2");
  cookie.raises = accessor;
  return MakeStandInCookie(cookie);
}

// Four groups: real cookies with a wrong-kind secure flag, version or expiry; StandIn cookies with
// wrong-kind texts or expiry; accessors that raise; and a plain text in place of a cookie.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveBadCookie,
    ::testing::Values(
        BadCookieCase{
            "date_as_secure_flag",
            [] { return FoundationCookieWith(NSHTTPCookieSecure, DateObject(kYear2100)); }},
        BadCookieCase{"data_as_secure_flag",
                      [] { return FoundationCookieWith(NSHTTPCookieSecure, MakeData("TRUE")); }},
        BadCookieCase{"list_as_secure_flag",
                      [] { return FoundationCookieWith(NSHTTPCookieSecure, EmptyList()); }},
        BadCookieCase{"dictionary_as_secure_flag",
                      [] { return FoundationCookieWith(NSHTTPCookieSecure, MakeDictionary()); }},
        BadCookieCase{
            "date_as_version",
            [] { return FoundationCookieWith(NSHTTPCookieVersion, DateObject(kYear2100)); }},
        BadCookieCase{"data_as_version",
                      [] { return FoundationCookieWith(NSHTTPCookieVersion, MakeData("1")); }},
        BadCookieCase{"list_as_version",
                      [] { return FoundationCookieWith(NSHTTPCookieVersion, EmptyList()); }},
        BadCookieCase{"dictionary_as_version",
                      [] { return FoundationCookieWith(NSHTTPCookieVersion, MakeDictionary()); }},
        BadCookieCase{
            "expiry_is_a_text",
            [] { return FoundationCookieWith(NSHTTPCookieExpires, TextObject(u"tomorrow")); }},
        BadCookieCase{"name_is_a_number", [] { return StandInWith(MakeNumber(7), {}, {}, {}); }},
        BadCookieCase{"value_is_a_date",
                      [] { return StandInWith({}, DateObject(kYear2100), {}, {}); }},
        BadCookieCase{"domain_is_data", [] { return StandInWith({}, {}, MakeData("x"), {}); }},
        BadCookieCase{"path_is_a_list", [] { return StandInWith({}, {}, {}, EmptyList()); }},
        BadCookieCase{"expiry_is_a_number",
                      [] { return StandInWith({}, {}, {}, {}, MakeNumber(1)); }},
        BadCookieCase{"name_raises", [] { return Raising(objcpp::sel::name); }},
        BadCookieCase{"path_raises", [] { return Raising(objcpp::sel::path); }},
        BadCookieCase{"is_secure_raises", [] { return Raising(objcpp::sel::isSecure); }},
        BadCookieCase{"version_raises", [] { return Raising(objcpp::sel::version); }},
        BadCookieCase{"expiry_raises", [] { return Raising(objcpp::sel::expiresDate); }},
        BadCookieCase{"not_a_cookie_at_all", [] { return TextObject(u"visits=1"); }}),
    [](const ::testing::TestParamInfo<BadCookieCase>& info) {
      return std::string(info.param.label);
    });

// --- The messages the routine sends ------------------------------------------

// Watches the routine's operations, each under its name in the routine's
// table of calls.
void WatchSaving(CallTrace& trace) {
  namespace osel = objcpp::sel;
  // Hooks init on the classes that AllocatedClass gives for the mutable array and dictionary, so
  // the list's and each entry's creation are recorded.
  Class const list = AllocatedClass(NSMutableArray::objcClass());
  Class const dictionary = AllocatedClass(NSMutableDictionary::objcClass());
  Class const cookie = NSHTTPCookie::objcClass();
  // Uses the actual defaults object's class, so the hooked setValue:forKey: is the one really
  // called.
  Class const defaults = object_getClass(toId(Defaults()));
  trace.watch<id>("list init", list, osel::init)
      .watchClass<id>("sharedHTTPCookieStorage", NSHTTPCookieStorage::objcClass(),
                      osel::sharedHTTPCookieStorage)
      .watch<id>("cookies", NSHTTPCookieStorage::objcClass(), osel::cookies)
      .watch<id>("dictionary init", dictionary, osel::init)
      .watch<id>("name", cookie, osel::name)
      .watch<id>("value", cookie, osel::value)
      .watch<id>("domain", cookie, osel::domain)
      .watch<id>("path", cookie, osel::path)
      .watch<id, const char16_t*, NSUInteger>("text init", AllocatedClass(NSString::objcClass()),
                                              osel::initWithCharacters_length)
      .watch<void, id, id>("setObject:forKey:", dictionary, osel::setObject_forKey)
      .watch<objcpp::Bool>("isSecure", cookie, osel::isSecure)
      .watch<NSUInteger>("version", cookie, osel::version)
      .watch<id>("expiresDate", cookie, osel::expiresDate)
      .watch<void, id>("addObject:", list, osel::addObject)
      .watchClass<id>("standardUserDefaults", NSUserDefaults::objcClass(),
                      osel::standardUserDefaults)
      .watch<void, id, id>("setValue:forKey:", defaults, osel::setValue_forKey);
}

// session has no expiry, expiring has one, and secureFlagRaises is a cookie whose isSecure raises.
enum class Kind { session, expiring, secureFlagRaises };

// The calls for one cookie of `kind`, as the routine's table orders them.
void AppendCookieCalls(std::vector<std::string>& calls, Kind kind) {
  // Per cookie: a dictionary init, then for each of the four texts a read, a text init for its
  // copy and a set. Then isSecure, the secure text and its set, version, its text and its set,
  // then expiresDate. A session cookie makes 21 calls; an expiring one adds a set for the date,
  // 22.
  calls.push_back("dictionary init");
  for (const char* text : {"name", "value", "domain", "path"}) {
    calls.insert(calls.end(), {text, "text init", "setObject:forKey:"});
  }
  calls.push_back("isSecure");
  // After isSecure raises, there are no more sets and no addObject:, so the cookie's entry never
  // reaches the list.
  if (kind == Kind::secureFlagRaises) return;  // Left out from here on.
  calls.insert(calls.end(), {"text init", "setObject:forKey:", "version", "text init",
                             "setObject:forKey:", "expiresDate"});
  if (kind == Kind::expiring) calls.push_back("setObject:forKey:");
  calls.push_back("addObject:");
}

// Starts with the list init and the store lookup, ends with the defaults lookup, one more text
// init and the single setValue:forKey:.
std::vector<std::string> SaveCalls(const std::vector<Kind>& cookies) {
  std::vector<std::string> calls{"list init", "sharedHTTPCookieStorage", "cookies"};
  for (Kind const kind : cookies) AppendCookieCalls(calls, kind);
  calls.insert(calls.end(), {"standardUserDefaults", "text init", "setValue:forKey:"});
  return calls;
}

struct SaveTraceCase {
  const char* label;
  std::vector<Kind> cookies;
};

void PrintTo(const SaveTraceCase& c, std::ostream* out) { *out << c.label; }

class SaveCallTrace : public SaveCookiesTest, public ::testing::WithParamInterface<SaveTraceCase> {};

TEST_P(SaveCallTrace, SendsTheRoutinesCallsInItsOrder) {
  std::vector<objcpp::Owned<NSHTTPCookie>> cookies;
  for (Kind const kind : GetParam().cookies) {
    // Names run c0, c1, … from the count of cookies made so far.
    PlainCookie values = Cookie(u"c" + std::u16string(1, u'0' + cookies.size()), u"v");
    if (kind == Kind::expiring) values.expires = kYear2100;
    auto const properties = CookieProperties(values);
    // A date as the secure flag makes the real cookie raise at isSecure.
    if (kind == Kind::secureFlagRaises) {
      properties->setObjectForKey(DateObject(kYear2100).get(), NSHTTPCookieSecure);
    }
    // Real NSHTTPCookie objects, served through ServedCookies in place of the store's own list.
    cookies.push_back(adopt(NSHTTPCookie::alloc()->initWithProperties(properties.get())));
  }
  auto const list = adopt(NSMutableArray::alloc()->init());
  for (const auto& cookie : cookies) list->addObject(cookie.get());
  ServedCookies const served(toId(list.get()));
  // TracedCalls runs SaveCookies with WatchSaving's hooks; its labels must match SaveCalls'
  // expectation in order.
  EXPECT_EQ(TracedCalls(&WatchSaving, &AppDelegate::SaveCookies), SaveCalls(GetParam().cookies));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveCallTrace,
    ::testing::Values(SaveTraceCase{"empty_store", {}},
                      SaveTraceCase{"one_session_cookie", {Kind::session}},
                      SaveTraceCase{"session_and_expiring", {Kind::session, Kind::expiring}},
                      SaveTraceCase{"bad_cookie_between_good_ones",
                                    {Kind::expiring, Kind::secureFlagRaises, Kind::session}}),
    [](const ::testing::TestParamInfo<SaveTraceCase>& info) {
      // Labels are used as test-name suffixes.
      return std::string(info.param.label);
    });

}  // namespace
