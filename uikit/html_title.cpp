/*
 * Pulls the title text out of an HTML page for display. TitleOf finds the first opening title tag,
 * case-insensitively, takes the text up to the closing tag (or to the end of the page if there is
 * none) as UTF-8, decodes the character references it knows, and folds runs of whitespace into
 * single spaces, dropping leading and trailing whitespace. A page with no title tag gives an empty
 * text.
 */
#include "uikit/html_title.h"

#include "objcpp/text.h"

namespace uikit {

namespace {

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (lower case) first occurs in `text` at or after `from`,
// whatever the case of `text`.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lowered(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool isHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

// The character reference at the start of `text` ("&amp;", "&#233;",
// "&#xE9;"): how many characters it takes, 0 when it is none we know. A
// number that names no character (zero, a surrogate, beyond U+10FFFF) gives
// U+FFFD, as in a browser.
std::size_t decodeReference(std::u16string_view text, std::u16string& out) {
  static const struct {
    std::u16string_view name;
    char16_t character;
  } kNamed[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'},  {u"&gt;", u'>'},
                {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&nbsp;", u'\u00A0'}};
  for (const auto& named : kNamed) {
    if (text.substr(0, named.name.size()) == named.name) {
      out += named.character;
      return named.name.size();
    }
  }
  if (text.size() < 4 || text[1] != u'#') return 0;
  bool const hex = text[2] == u'x' || text[2] == u'X';
  std::size_t i = hex ? 3 : 2;
  char32_t value = 0;
  std::size_t const firstDigit = i;
  // At most 8 digits are read, so even 8 hex digits still fit in char32_t without overflow.
  for (; i < text.size() && i < firstDigit + 8; ++i) {
    char16_t const c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  // At least one digit and a ';' right after are required: "&#12" or "&#;" give 0, so the '&'
  // stays as text. With "&#xE9;", i runs from 3 to 5, value is 0xE9, and 6 characters are taken.
  if (i == firstDigit || i >= text.size() || text[i] != u';') return 0;
  objcpp::appendUtf16(out, value == 0 ? char32_t{0xFFFD} : value);
  return i + 1;
}

}  // namespace

std::u16string TitleOf(std::string_view page) {
  std::size_t open = findIgnoringCase(page, "<title", 0);
  while (open != std::string_view::npos) {
    // 6 is the length of "<title"; the next character must end the tag name, so "<titles>" is
    // skipped.
    std::size_t const after = open + 6;
    if (after < page.size() && (page[after] == '>' || page[after] == '/' ||
                                isHtmlSpace(static_cast<unsigned char>(page[after])))) {
      break;
    }
    open = findIgnoringCase(page, "<title", after);
  }
  if (open == std::string_view::npos) return {};
  // The '>' ending the opening tag, which skips past any attributes.
  std::size_t const start = page.find('>', open);
  if (start == std::string_view::npos) return {};
  std::size_t const end = findIgnoringCase(page, "</title", start + 1);
  std::u16string const raw =
      objcpp::fromUtf8(page.substr(start + 1, end == std::string_view::npos ? std::string_view::npos
                                                                           : end - start - 1));
  std::u16string decoded;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t const taken = raw[i] == u'&' ? decodeReference(std::u16string_view(raw).substr(i), decoded) : 0;
    if (taken > 0) {
      i += taken;
    } else {
      decoded += raw[i++];
    }
  }
  std::u16string title;
  bool pendingSpace = false;
  for (char16_t const c : decoded) {
    if (isHtmlSpace(c)) {
      // Set only once title has text, so leading spaces are dropped; a trailing pending space is
      // never appended.
      pendingSpace = !title.empty();
      continue;
    }
    if (pendingSpace) title += u' ';
    pendingSpace = false;
    title += c;
  }
  return title;
}

}  // namespace uikit
