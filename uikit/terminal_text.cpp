/*
 * Walks the text one code point at a time, writing each through as it is, or as an escape if it is
 * a backslash or lies in the table below, and stops once the limit is reached. The result is built
 * in UTF-16 and converted to UTF-8 once at the end.
 */
#include "uikit/terminal_text.h"

#include "objcpp/text.h"

#include <cstdio>

namespace uikit {

namespace {

// The control characters, line and paragraph separators and format
// characters of Unicode 14, as ranges of code points.
struct Range {
  char32_t first, last;
};
constexpr Range kUnprintable[] = {
    {0x0, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},
    {0x61C, 0x61C},    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
    {0x8E2, 0x8E2},    {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},  {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// A linear scan; each range is inclusive at both ends, so the order of the table does not matter.
bool isUnprintable(char32_t c) {
  for (const Range& range : kUnprintable) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string PrintableText(std::u16string_view text, std::size_t maxCharacters) {
  std::u16string out;
  std::size_t kept = 0;
  // `kept` counts code points, not UTF-16 units; nextCodePoint moves `i` past each one.
  for (std::size_t i = 0; i < text.size(); ++kept) {
    // Checked only while text remains, so a text of exactly maxCharacters characters gets no
    // ellipsis: with a limit of 2, "ab" stays "ab" but "abc" becomes "ab…".
    if (kept == maxCharacters) {
      out += u'\u2026';
      break;
    }
    char32_t const c = objcpp::nextCodePoint(text, i);
    if (c == U'\\') {
      out += u"\\\\";
    } else if (isUnprintable(c)) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(c));
      for (const char* p = escaped; *p != '\0'; ++p) out += static_cast<char16_t>(*p);
    } else {
      objcpp::appendUtf16(out, c);
    }
  }
  return objcpp::toUtf8(out);
}

}  // namespace uikit
