/*
 * Test helpers that move cookies between a plain C++ form, PlainCookie, and Foundation objects,
 * and that reach into the shared cookie store and the user defaults the application uses.
 * CookieProperties and MakeCookie build Foundation cookies from a PlainCookie. Describe reads any
 * object that answers the cookie accessors back into one, so store contents and saved lists
 * compare as values. ServedCookies and SetCookieRecorder replace methods of NSHTTPCookieStorage
 * with functions that read or write file-level state, one global per kind, so a second live object
 * overwrites the first one's. The last part registers, at run time, a cookie-like class whose
 * answers come from a heap block of fields, and one of whose accessors can be made to raise.
 */
#include "tests/support/cookie_fixtures.h"

#include "app/constants.h"
#include "objcpp/class_builder.h"

#include <charconv>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace zelk::testing {

using objcpp::adopt;
using objcpp::as;
using objcpp::makeString;
using objcpp::Owned;
using objcpp::send;
using objcpp::toId;

namespace {

std::string utf8(const std::u16string& text) { return objcpp::toUtf8(text); }

// A text for a failure message: long ones are cut short.
std::string shown(const std::u16string& text) {
  constexpr std::size_t kShown = 40;
  if (text.size() <= kShown) return utf8(text);
  // A 50-unit text, for example, shows its first 40 units and then "...(50 code units)".
  return utf8(text.substr(0, kShown)) + "...(" + std::to_string(text.size()) + " code units)";
}

std::u16string textOrEmpty(NSString* string) {
  return objcpp::textOf(string).value_or(std::u16string());
}

// The standard library's decimal digits, not the application's own routine:
// what the application saves is checked against a second way of writing it.
std::u16string decimal(std::uint64_t number) {
  // 20 digits hold the largest uint64_t, 18446744073709551615, so to_chars always has room.
  char digits[20];
  auto const end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  // Each ASCII digit widens to one char16_t.
  return std::u16string(std::begin(digits), end);
}

}  // namespace

PlainCookie Cookie(std::u16string name, std::u16string value) {
  PlainCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  return cookie;
}

PlainCookie Cookie(std::u16string name, std::u16string value, std::u16string domain,
                   std::u16string path, bool secure, std::uint64_t version,
                   std::optional<double> expires) {
  PlainCookie cookie = Cookie(std::move(name), std::move(value));
  cookie.domain = std::move(domain);
  cookie.path = std::move(path);
  cookie.secure = secure;
  cookie.version = version;
  cookie.expires = expires;
  return cookie;
}

bool operator==(const PlainCookie& a, const PlainCookie& b) {
  // expires compares as an optional<double>: two session cookies are equal in it, and a session
  // cookie never equals one with a date.
  return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
         a.secure == b.secure && a.version == b.version && a.expires == b.expires;
}

void PrintTo(const PlainCookie& cookie, std::ostream* out) {
  *out << "{name \"" << shown(cookie.name) << "\", value \"" << shown(cookie.value)
       << "\", domain \"" << shown(cookie.domain) << "\", path \"" << shown(cookie.path) << "\", "
       << (cookie.secure ? "secure" : "not secure") << ", version " << cookie.version << ", ";
  if (cookie.expires) {
    *out << "expires " << std::fixed << *cookie.expires << "}";
  } else {
    *out << "session}";
  }
}

Owned<NSMutableDictionary> CookieProperties(const PlainCookie& cookie) {
  auto properties = adopt(NSMutableDictionary::alloc()->init());
  properties->setObjectForKey(makeString(cookie.name).get(), NSHTTPCookieName);
  properties->setObjectForKey(makeString(cookie.value).get(), NSHTTPCookieValue);
  properties->setObjectForKey(makeString(cookie.domain).get(), NSHTTPCookieDomain);
  properties->setObjectForKey(makeString(cookie.path).get(), NSHTTPCookiePath);
  // The secure flag goes in as one of the application's flag texts, not as a boolean object.
  properties->setObjectForKey(
      makeString(cookie.secure ? zelk::SecureFlagTrueText : zelk::SecureFlagFalseText).get(),
      NSHTTPCookieSecure);
  // The version goes in as decimal text; version 1 becomes "1".
  properties->setObjectForKey(makeString(decimal(cookie.version)).get(), NSHTTPCookieVersion);
  // A session cookie gets no expires key at all.
  if (cookie.expires) {
    properties->setObjectForKey(MakeDate(*cookie.expires).get(), NSHTTPCookieExpires);
  }
  return properties;
}

Owned<NSHTTPCookie> MakeCookie(const PlainCookie& cookie) {
  auto const properties = CookieProperties(cookie);
  auto made = adopt(NSHTTPCookie::alloc()->initWithProperties(properties.get()));
  // A nil result becomes an exception, so a description Foundation refuses fails the test at once.
  if (!made) throw std::runtime_error("Foundation makes no cookie named " + utf8(cookie.name));
  return made;
}

PlainCookie Describe(id object) {
  auto* const cookie = as<NSHTTPCookie>(object);
  PlainCookie described;
  described.name = textOrEmpty(cookie->name());
  described.value = textOrEmpty(cookie->value());
  described.domain = textOrEmpty(cookie->domain());
  described.path = textOrEmpty(cookie->path());
  described.secure = cookie->isSecure();
  described.version = cookie->version();
  // Only a cookie with an expiry date gets expires; otherwise it stays empty, the session form.
  if (NSDate* const expires = cookie->expiresDate()) described.expires = SecondsOf(toId(expires));
  return described;
}

NSHTTPCookieStorage* SharedStore() { return NSHTTPCookieStorage::sharedHTTPCookieStorage(); }

void AddToStore(const PlainCookie& cookie) { SharedStore()->setCookie(MakeCookie(cookie).get()); }

void DeleteFromStore(const PlainCookie& cookie) {
  // The store's own object goes: a new cookie made from the same description
  // need not be equal to it (GNUstep compares every property).
  auto const cookies = objcpp::retain(SharedStore()->cookies());
  for (NSUInteger i = 0; i < Count(toId(cookies.get())); ++i) {
    id const stored = ObjectAt(toId(cookies.get()), i);
    PlainCookie const described = Describe(stored);
    // Matching uses name, domain and path only; value and the other fields are ignored, and only
    // the first match is deleted.
    if (described.name == cookie.name && described.domain == cookie.domain &&
        described.path == cookie.path) {
      send(toId(SharedStore()), sel::deleteCookie, stored);
      return;
    }
  }
  // Asking to delete a cookie that is not stored is an error of the test itself.
  throw std::runtime_error("no such cookie in the store");
}

void ClearStore() {
  // Hold the list: deleting changes the store's own.
  auto const cookies = objcpp::retain(SharedStore()->cookies());
  for (NSUInteger i = 0; i < Count(toId(cookies.get())); ++i) {
    send(toId(SharedStore()), sel::deleteCookie, ObjectAt(toId(cookies.get()), i));
  }
}

void ResetCookieState() {
  ClearStore();
  // nil removes the key, leaving no saved list at all.
  SetSavedValue(nullptr);
}

std::vector<PlainCookie> StoreContents() {
  NSArray* const cookies = SharedStore()->cookies();
  std::vector<PlainCookie> contents;
  for (NSUInteger i = 0; i < Count(toId(cookies)); ++i) {
    contents.push_back(Describe(ObjectAt(toId(cookies), i)));
  }
  return contents;
}

NSUserDefaults* Defaults() { return NSUserDefaults::standardUserDefaults(); }

id SavedValue() {
  // Reads under the application's own key, so the tests see the list the application writes.
  return send<id>(toId(Defaults()), sel::objectForKey, makeString(zelk::CookieListKey).get());
}

void SetSavedValue(id value) {
  auto const key = makeString(zelk::CookieListKey);
  if (value == nullptr) {
    send(toId(Defaults()), sel::removeObjectForKey, key.get());
  } else {
    // Any non-nil object is stored as given, whatever its class.
    Defaults()->setValueForKey(value, key.get());
  }
}

void SynchronizeDefaults() {
  // synchronize answers NO when the defaults could not be written.
  if (send<objcpp::Bool>(toId(Defaults()), sel::synchronize) == 0) {
    throw std::runtime_error("the user defaults were not written");
  }
}

NSUInteger Count(id collection) { return as<NSArray>(collection)->count(); }

id ObjectAt(id array, NSUInteger index) { return as<NSArray>(array)->objectAtIndex(index); }

id Entry(id dictionary, NSString* key) { return send<id>(dictionary, sel::objectForKey, key); }

std::optional<std::u16string> EntryText(id dictionary, NSString* key) {
  id const entry = Entry(dictionary, key);
  // A missing entry, or one of another class, gives nothing rather than a converted text.
  if (!objcpp::isKindOf(entry, NSString::objcClass())) return std::nullopt;
  return objcpp::textOf(as<NSString>(entry));
}

bool Equal(id a, id b) { return send<objcpp::Bool>(a, sel::isEqual, b) != 0; }

Owned<NSMutableArray> MakeArray(std::initializer_list<id> elements) {
  auto array = adopt(NSMutableArray::alloc()->init());
  // Elements are added in the given order, and the array retains each one.
  for (id const element : elements) array->addObject(element);
  return array;
}

Owned<NSDate> MakeDate(double secondsSince1970) {
  id const allocated = send<id>(toId(NSDate::objcClass()), objcpp::sel::alloc);
  // The date is made by alloc and an explicit initializer because that initializer takes a double;
  // adopt takes over the one reference init returns.
  return adopt(as<NSDate>(send<id>(allocated, sel::initWithTimeIntervalSince1970, secondsSince1970)));
}

double SecondsOf(id date) { return send<double>(date, sel::timeIntervalSince1970); }

Owned<objc_object> MakeNumber(int number) {
  // NSNumber and NSData are looked up by name at run time.
  id const allocated = send<id>(toId(RequireClass("NSNumber")), objcpp::sel::alloc);
  return adopt(send<id>(allocated, sel::initWithInt, number));
}

Owned<objc_object> MakeData(std::string_view bytes) {
  id const allocated = send<id>(toId(RequireClass("NSData")), objcpp::sel::alloc);
  return adopt(send<id>(allocated, sel::initWithBytes_length,
                        static_cast<const void*>(bytes.data()),
                        static_cast<NSUInteger>(bytes.size())));
}

Owned<objc_object> MakeDictionary() {
  return adopt(toId(NSMutableDictionary::alloc()->init()));
}

id Null() { return send<id>(toId(RequireClass("NSNull")), sel::null); }

Owned<objc_object> TextObject(std::u16string_view text) { return AsObject(makeString(text)); }

Owned<objc_object> DateObject(double secondsSince1970) {
  return AsObject(MakeDate(secondsSince1970));
}

// ServedCookies

namespace {

// The list served to every caller of -cookies while a ServedCookies lives; that object holds the
// reference.
id servedCookies = nullptr;

// Replaces NSHTTPCookieStorage's cookies method, so every store answers with the same list.
id serveCookies(id, SEL) { return servedCookies; }

}  // namespace

ServedCookies::ServedCookies(id cookies)
    : cookies_(objcpp::retain(cookies)),
      swap_(NSHTTPCookieStorage::objcClass(), objcpp::sel::cookies, AsImp(&serveCookies)) {
  servedCookies = cookies_.get();
}

ServedCookies::~ServedCookies() { servedCookies = nullptr; }

// SetCookieRecorder

namespace {

// The one record that the replaced setCookie finds through recording(); it holds the calls of the
// most recent recorder.
struct Recording {
  std::vector<PlainCookie> calls;
  bool passOn = true;
  const MethodSwap* swap = nullptr;
};

Recording& recording() {
  // A function-local static, made on first use.
  static Recording the;
  return the;
}

// A cookie whose properties raise when read is recorded by its name, with
// "<unreadable>" as its value: recording never changes what reaches the store.
PlainCookie describeForRecord(id cookie) {
  try {
    return Describe(cookie);
  } catch (...) {
    PlainCookie unreadable;
    // Only the name is read again. If that accessor raises as well, the exception leaves this
    // function.
    unreadable.name = textOrEmpty(as<NSHTTPCookie>(cookie)->name());
    unreadable.value = u"<unreadable>";
    return unreadable;
  }
}

void recordSetCookie(id self, SEL cmd, id cookie) {
  Recording& r = recording();
  r.calls.push_back(describeForRecord(cookie));
  // The call is recorded before it can reach the store. With passOn false, the store never sees
  // the cookie; otherwise the original method runs through the swap.
  if (r.passOn) r.swap->callOriginal<void>(self, cmd, cookie);
}

}  // namespace

SetCookieRecorder::SetCookieRecorder(bool passOn)
    : swap_(NSHTTPCookieStorage::objcClass(), objcpp::sel::setCookie, AsImp(&recordSetCookie)) {
  // Each new recorder starts with an empty list, dropping any calls recorded by an earlier one.
  recording() = Recording{{}, passOn, &swap_};
}

// The recorded calls stay in the global record; only the swap pointer is cleared.
SetCookieRecorder::~SetCookieRecorder() { recording().swap = nullptr; }

const std::vector<PlainCookie>& SetCookieRecorder::calls() const { return recording().calls; }

// The cookie stand-in

namespace {

constexpr const char* kStandInClassName = "ZelkTestStandInCookie";
constexpr const char* kFieldsIvar = "_fields";

// The heap block behind each object of the built class, reached through the _fields ivar and freed
// in its dealloc.
struct StandInFields {
  Owned<objc_object> name;
  Owned<objc_object> value;
  Owned<objc_object> domain;
  Owned<objc_object> path;
  bool secure = false;
  std::uint64_t version = 0;
  Owned<objc_object> expiresDate;
  // The one accessor selector that raises, or null when none does.
  SEL raises = nullptr;
};

StandInFields*& fieldsOf(id self) {
  // The ivar is looked up once; StandInCookieClass registers the class on its first call.
  static Ivar const ivar = objcpp::requireIvar(StandInCookieClass(), kFieldsIvar);
  return *objcpp::ivarStorage<StandInFields*>(self, ivar);
}

// The stand-in's fields, for its accessor `cmd`; raises if that is the one
// accessor that refuses.
const StandInFields& answer(id self, SEL cmd) {
  const StandInFields& fields = *fieldsOf(self);
  // Selectors are compared with sel_isEqual, so only the accessor named by raises throws. With
  // raises set to name, name raises while value still answers.
  if (fields.raises != nullptr && sel_isEqual(fields.raises, cmd)) {
    RaiseException(u"NSInternalInconsistencyException", u"the stand-in refuses to answer");
  }
  return fields;
}

id standInName(id self, SEL cmd) { return answer(self, cmd).name.get(); }
id standInValue(id self, SEL cmd) { return answer(self, cmd).value.get(); }
id standInDomain(id self, SEL cmd) { return answer(self, cmd).domain.get(); }
id standInPath(id self, SEL cmd) { return answer(self, cmd).path.get(); }
objcpp::Bool standInIsSecure(id self, SEL cmd) { return answer(self, cmd).secure ? 1 : 0; }
NSUInteger standInVersion(id self, SEL cmd) { return answer(self, cmd).version; }
id standInExpiresDate(id self, SEL cmd) { return answer(self, cmd).expiresDate.get(); }

void standInDealloc(id self, SEL cmd) {
  // std::exchange clears the ivar before the block is deleted, and NSObject's dealloc then runs
  // through sendSuper.
  delete std::exchange(fieldsOf(self), nullptr);
  objcpp::sendSuper<void>(self, StandInCookieClass(), cmd);
}

Class registerStandIn() {
  namespace osel = objcpp::sel;
  // An NSObject subclass answering the same accessors Describe reads, so Describe can read its
  // objects as cookies.
  return objcpp::ClassBuilder(kStandInClassName, NSObject::objcClass())
      .ivar<StandInFields*>(kFieldsIvar)
      .method(osel::name, &standInName)
      .method(osel::value, &standInValue)
      .method(osel::domain, &standInDomain)
      .method(osel::path, &standInPath)
      .method(osel::isSecure, &standInIsSecure)
      .method(osel::version, &standInVersion)
      .method(osel::expiresDate, &standInExpiresDate)
      .method(sel::dealloc, &standInDealloc)
      .registerClass();
}

Owned<objc_object> textObject(const std::optional<std::u16string>& text) {
  // An absent text gives a nil object, so the matching accessor answers nil.
  return text ? TextObject(*text) : nullptr;
}

}  // namespace

Class StandInCookieClass() {
  // The class is registered once, on first use, through a function-local static.
  static Class const cls = registerStandIn();
  return cls;
}

Owned<objc_object> MakeStandInCookie(id name, id value, id domain, id path, bool secure,
                                     std::uint64_t version, id expiresDate, SEL raises) {
  auto made = adopt(send<id>(send<id>(toId(StandInCookieClass()), objcpp::sel::alloc),
                             objcpp::sel::init));
  // Each object is retained into the block, so the caller keeps its own references.
  fieldsOf(made.get()) =
      new StandInFields{objcpp::retain(name), objcpp::retain(value),  objcpp::retain(domain),
                        objcpp::retain(path), secure,                 version,
                        objcpp::retain(expiresDate), raises};
  return made;
}

Owned<objc_object> MakeStandInCookie(const StandInAnswers& cookie) {
  Owned<objc_object> expires;
  // A missing expiry leaves expires empty, so expiresDate answers nil.
  if (cookie.expires) expires = DateObject(*cookie.expires);
  return MakeStandInCookie(textObject(cookie.name).get(), textObject(cookie.value).get(),
                           textObject(cookie.domain).get(), textObject(cookie.path).get(),
                           cookie.secure, cookie.version, expires.get(), cookie.raises);
}

}  // namespace zelk::testing
