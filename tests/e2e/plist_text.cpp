/*
 * Reads property-list text with a recursive-descent Parser that walks a string_view by one
 * position, at_. parseValue picks the shape from the first sign it meets: '(' opens an array, '{'
 * opens a dictionary, and anything else must be text. Every step that reads a sign or a text skips
 * blanks and comments first. ParsePlistText accepts the input only when one value takes all of it,
 * leaving at most blanks and comments after it. textAt reads a text entry of a dictionary.
 */
#include "tests/e2e/plist_text.h"

#include <algorithm>
#include <cctype>

namespace zelk::e2e {

std::optional<std::string> PlistValue::textAt(const std::string& key) const {
  auto const found = entries.find(key);
  // Gives nothing when the value is not a dictionary, when the key is missing, or when the key
  // holds an array or a dictionary.
  if (kind != Kind::Dictionary || found == entries.end() || found->second.kind != Kind::Text) {
    return std::nullopt;
  }
  return found->second.text;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<PlistValue> whole() {
    std::optional<PlistValue> value = parseValue();
    skipSpace();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
    while (at_ < text_.size()) {
      if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        // A line comment runs up to its newline, or to the end when there is none; the newline
        // itself is then skipped as a blank.
        at_ = std::min(text_.find('\n', at_), text_.size());
      } else if (text_.substr(at_, 2) == "/*") {
        std::size_t const end = text_.find("*/", at_ + 2);
        // An unclosed block comment takes the rest of the input.
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  static bool isBareCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
           c == '/' || c == ':' || c == '-' || c == '+';
  }

  std::optional<std::string> parseText() {
    skipSpace();
    if (at_ >= text_.size()) return std::nullopt;
    if (text_[at_] != '"') {
      std::size_t const start = at_;
      while (at_ < text_.size() && isBareCharacter(text_[at_])) ++at_;
      // An empty bare run is an error, e.g. a ';' or ')' found where a value should start.
      if (at_ == start) return std::nullopt;
      return std::string(text_.substr(start, at_ - start));
    }
    ++at_;
    std::string result;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        c = text_[at_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          default: break;  // \" \\ and the rest stand for themselves.
        }
      }
      result += c;
    }
    // A quoted text with no closing quote is an error.
    if (at_ >= text_.size()) return std::nullopt;
    ++at_;
    return result;
  }

  std::optional<PlistValue> parseValue() {
    PlistValue value;
    if (take('(')) {
      value.kind = PlistValue::Kind::Array;
      if (take(')')) return value;
      do {
        std::optional<PlistValue> item = parseValue();
        if (!item) return std::nullopt;
        value.items.push_back(std::move(*item));
      } while (take(','));
      if (!take(')')) return std::nullopt;
      return value;
    }
    if (take('{')) {
      value.kind = PlistValue::Kind::Dictionary;
      // Each entry must be "key = value;", with the ';' required even after the last one; a
      // repeated key keeps its later value.
      while (!take('}')) {
        std::optional<std::string> key = parseText();
        if (!key || !take('=')) return std::nullopt;
        std::optional<PlistValue> entry = parseValue();
        if (!entry || !take(';')) return std::nullopt;
        value.entries[*key] = std::move(*entry);
      }
      return value;
    }
    std::optional<std::string> text = parseText();
    if (!text) return std::nullopt;
    value.text = std::move(*text);
    return value;
  }

  // A view only: the text must outlive the parser. ParsePlistText uses the parser as a temporary,
  // and the values it builds hold copies.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<PlistValue> ParsePlistText(std::string_view text) { return Parser(text).whole(); }

}  // namespace zelk::e2e
