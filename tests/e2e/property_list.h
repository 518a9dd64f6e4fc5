// Property lists as the end-to-end tests check them: read by GNUstep's
// Foundation (XML, binary or the OpenStep text form, as its reader finds
// them) and copied into plain C++ values that keep each value's type, so
// that a date is told from a text that reads like one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::e2e {

struct PlistValue {
  enum class Kind { Text, Array, Dictionary, Date, Number, Boolean, Data };
  Kind kind = Kind::Text;
  std::string text;     // A text in UTF-8, or the bytes of data.
  double number = 0;    // A number, a boolean as 0 or 1, or a date in seconds since 1970.
  std::vector<PlistValue> items;
  std::map<std::string, PlistValue> entries;

  bool isDictionary() const { return kind == Kind::Dictionary; }
  // The entry under `key` of a dictionary, if there is one.
  const PlistValue* at(const std::string& key) const;
  // The text under `key` of a dictionary, if there is one and it is a text.
  std::optional<std::string> textAt(const std::string& key) const;
  // The date under `key` of a dictionary, in seconds since 1970, if there is
  // one and it is a date.
  std::optional<double> dateAt(const std::string& key) const;
};

// The value in `bytes` (property-list text in any of those forms), or nothing
// when they are not a whole property list.
std::optional<PlistValue> ParsePropertyList(std::string_view bytes);

// The property list in the file at `path`, or nothing when it cannot be read
// or is not one.
std::optional<PlistValue> ReadPlistFile(const std::string& path);

}  // namespace zelk::e2e
