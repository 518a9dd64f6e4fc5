/*
 * Turns property-list bytes into PlistValue trees. ParsePropertyList wraps the bytes in an NSData
 * and asks Foundation's NSPropertyListSerialization to parse them. It then hands the root object
 * to valueOf, which recurses through arrays and dictionaries and maps each leaf class to a
 * PlistValue kind. An object of a class valueOf does not handle, or a dictionary key that is not a
 * string, makes the whole result empty. The at, textAt and dateAt lookups answer only for
 * dictionaries, and only for entries of the asked kind.
 */
#include "tests/e2e/property_list.h"

#include "objcpp/foundation.h"
#include "objcpp/text.h"
#include "tests/support/isolation.h"
#include "uikit/foundation_gnustep.h"

namespace zelk::e2e {

const PlistValue* PlistValue::at(const std::string& key) const {
  auto const found = entries.find(key);
  // Checking the kind means an array or text never answers a key lookup, whatever its entries map
  // holds.
  return kind == Kind::Dictionary && found != entries.end() ? &found->second : nullptr;
}

std::optional<std::string> PlistValue::textAt(const std::string& key) const {
  const PlistValue* const entry = at(key);
  // A present entry of another kind, such as a text that reads like a date, counts as absent.
  if (entry == nullptr || entry->kind != Kind::Text) return std::nullopt;
  return entry->text;
}

std::optional<double> PlistValue::dateAt(const std::string& key) const {
  const PlistValue* const entry = at(key);
  if (entry == nullptr || entry->kind != Kind::Date) return std::nullopt;
  return entry->number;
}

namespace {

// The messages the reader sends, declared with the Linux side's Foundation views.
namespace sel = uikit::sel;

const objcpp::ClassRef kNSData{"NSData"};
const objcpp::ClassRef kNSNumber{"NSNumber"};
const objcpp::ClassRef kNSPropertyListSerialization{"NSPropertyListSerialization"};

bool isA(id object, Class cls) { return objcpp::isKindOf(object, cls); }

std::optional<PlistValue> valueOf(id object) {
  PlistValue value;
  if (isA(object, NSString::objcClass())) {
    // The kind stays Text from its default; a string whose content cannot be read becomes an empty
    // text rather than a failure.
    value.text = objcpp::toUtf8(objcpp::textOf(objcpp::as<NSString>(object)).value_or(u""));
  } else if (isA(object, NSArray::objcClass())) {
    value.kind = PlistValue::Kind::Array;
    auto* const array = objcpp::as<NSArray>(object);
    for (NSUInteger i = 0; i < array->count(); ++i) {
      std::optional<PlistValue> item = valueOf(array->objectAtIndex(i));
      // One element that cannot be converted fails the whole list rather than leaving a gap in it.
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
    }
  } else if (isA(object, NSDictionary::objcClass())) {
    value.kind = PlistValue::Kind::Dictionary;
    auto* const keys = objcpp::as<NSArray>(objcpp::send<id>(object, sel::allKeys));
    for (NSUInteger i = 0; i < keys->count(); ++i) {
      id const key = keys->objectAtIndex(i);
      std::optional<PlistValue> name = valueOf(key);
      std::optional<PlistValue> entry = valueOf(objcpp::send<id>(object, sel::objectForKey, key));
      // Only string keys are accepted, because entries is keyed by std::string; a number used as a
      // key fails the parse.
      if (!name || name->kind != PlistValue::Kind::Text || !entry) return std::nullopt;
      value.entries[name->text] = std::move(*entry);
    }
  } else if (isA(object, NSDate::objcClass())) {
    value.kind = PlistValue::Kind::Date;
    // Dates are kept as seconds since 1970; one day after that origin gives 86400.
    value.number = objcpp::send<double>(object, sel::timeIntervalSince1970);
  } else if (isA(object, kNSNumber)) {
    // Foundation keeps a boolean as a number of the runtime's BOOL type.
    std::string_view const type = objcpp::send<const char*>(object, sel::objCType);
    // The type codes 'B', 'c' and 'C' are those of bool, char and unsigned char, one of which BOOL
    // is. An NSNumber made from YES therefore gives kind Boolean and number 1, while one made from
    // an int (code 'i') stays a Number.
    bool const boolean = type == "B" || type == "c" || type == "C";
    value.kind = boolean ? PlistValue::Kind::Boolean : PlistValue::Kind::Number;
    value.number = objcpp::send<double>(object, sel::doubleValue);
  } else if (isA(object, kNSData)) {
    value.kind = PlistValue::Kind::Data;
    auto const* const bytes = objcpp::send<const char*>(object, sel::bytes);
    // The bytes are copied by length, not up to a terminator, so zero bytes inside the data
    // survive.
    value.text.assign(bytes, bytes + objcpp::send<NSUInteger>(object, sel::length));
  } else {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<PlistValue> ParsePropertyList(std::string_view bytes) {
  try {
    // The bytes are copied into a Foundation data object, which the parser then reads.
    id const data = objcpp::send<id>(objcpp::toId(Class{kNSData}), sel::dataWithBytes_length, bytes.data(),
                                     NSUInteger{bytes.size()});
    id const list =
        objcpp::send<id>(objcpp::toId(Class{kNSPropertyListSerialization}), sel::propertyListWithData_options_format_error,
                         data, NSUInteger{0}, static_cast<void*>(nullptr), static_cast<id*>(nullptr));
    if (list == nullptr) return std::nullopt;
    return valueOf(list);
  } catch (...) {  // What Foundation's reader raises on bad input.
    return std::nullopt;
  }
}

std::optional<PlistValue> ReadPlistFile(const std::string& path) {
  // A file that cannot be read gives no bytes, which are no property list.
  return ParsePropertyList(zelk::testing::ReadFile(path));
}

}  // namespace zelk::e2e
