// Reads the property-list text that GNUstep's `defaults read` prints: texts
// (quoted or bare), arrays in parentheses and dictionaries in braces. Data
// and the GNUstep typed extensions are not needed by the tests and are read
// as errors.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::e2e {

struct PlistValue {
  enum class Kind { Text, Array, Dictionary };
  Kind kind = Kind::Text;
  std::string text;
  std::vector<PlistValue> items;
  std::map<std::string, PlistValue> entries;

  bool isDictionary() const { return kind == Kind::Dictionary; }
  // The text under `key` of a dictionary, if there is one.
  std::optional<std::string> textAt(const std::string& key) const;
};

// The value in `text`, or nothing when the text is not a whole property list.
std::optional<PlistValue> ParsePlistText(std::string_view text);

}  // namespace zelk::e2e
