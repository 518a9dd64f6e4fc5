// What the web view stand-in makes of a page's texts and addresses: the
// title it reads, the escaped and bounded form it prints, and where a
// redirect sends the load.
#include "objcpp/text.h"
#include "uikit/html_title.h"
#include "uikit/terminal_text.h"
#include "uikit/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct TitleCase {
  const char* what;
  std::string page;
  std::u16string title;
};

// Each row is checked on its own, so one wrong title does not hide the others. For example, the
// row "\n\t A  \r\n b \f" expects each run of white space to become one space and the ends to be
// trimmed, giving "A b".
TEST(HtmlTitle, ReadsTheTitleAsABrowserShowsIt) {
  const TitleCase cases[] = {
      {"plain", "<html><head><title>Page</title></head></html>", u"Page"},
      {"any case, attributes", "<TITLE lang=en>Page</Title>", u"Page"},
      {"white space collapsed", "<title>\n\t A  \r\n b \f</title>", u"A b"},
      {"named references", "<title>&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;&nbsp;d</title>",
       u"<a> & \"b\" 'c'\u00A0d"},
      {"numeric references", "<title>&#233;&#xE9;&#XE9;&#x1F600;</title>", u"\u00E9\u00E9\u00E9\U0001F600"},
      {"references to no character", "<title>&#0;&#xD800;&#x110000;</title>", u"\uFFFD\uFFFD\uFFFD"},
      {"unknown or unended references kept", "<title>&copy; &#12 &#; &</title>", u"&copy; &#12 &#; &"},
      {"a longer tag name is no title", "<titles>No</titles><title>Yes</title>", u"Yes"},
      {"no title", "<html><body>text</body></html>", u""},
      {"an unclosed title runs to the end", "<title>Open to the end", u"Open to the end"},
      {"a tag that never ends", "<title", u""},
      {"bad UTF-8", "<title>a\xFF" "b</title>", u"a\uFFFDb"},
      {"controls are kept for the printer to escape", "<title>\x1B[2J\x07</title>", u"\x1B[2J\x07"},
  };
  // The page goes in as raw bytes and comes back as UTF-16, so malformed input such as the lone
  // byte 0xFF must come out as U+FFFD rather than stop the read.
  for (const TitleCase& c : cases) {
    // Both sides are converted to UTF-8 so that a failing row prints readable text, labelled by
    // c.what, rather than UTF-16 code units.
    EXPECT_EQ(objcpp::toUtf8(uikit::TitleOf(c.page)), objcpp::toUtf8(c.title)) << c.what;
  }
}

// One row: a label, the UTF-16 text handed to PrintableText, and the exact UTF-8 bytes it must
// return.
struct PrintCase {
  const char* what;
  std::u16string text;
  std::string printed;
};

TEST(TerminalText, EscapesWhatATerminalWouldActOn) {
  const PrintCase cases[] = {
      {"ordinary text, any script", u"Caf\u00E9 \u65E5\u672C \U0001F600 \"q\"", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \"q\""},
      {"an escape sequence", u"\x1B]0;owned\x07\x1B[2J", "\\u{1B}]0;owned\\u{7}\\u{1B}[2J"},
      {"C0 controls, DEL, C1 controls", u"\x00\x09\x0A\x0D\x7F\x80\x9B\x9F"s, "\\u{0}\\u{9}\\u{A}\\u{D}\\u{7F}\\u{80}\\u{9B}\\u{9F}"},
      {"bidirectional overrides and isolates", u"a\u202Eb\u202Dc\u2066d\u2069\u200Fe", "a\\u{202E}b\\u{202D}c\\u{2066}d\\u{2069}\\u{200F}e"},
      {"other format characters", u"\u00AD\u200B\u2060\uFEFF\U000E0041", "\\u{AD}\\u{200B}\\u{2060}\\u{FEFF}\\u{E0041}"},
      {"line and paragraph separators", u"a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
      {"a backslash, so that an escape is never ambiguous", u"\\u{1B}", "\\\\u{1B}"},
      {"an unpaired surrogate", u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
  };
  // A limit of 100 is above every row's character count, so no row is cut and only escaping is
  // under test.
  for (const PrintCase& c : cases) {
    EXPECT_EQ(uikit::PrintableText(c.text, 100), c.printed) << c.what;
  }
}

// A text of exactly the limit prints whole. One character more prints the first limit characters
// followed by U+2026.
TEST(TerminalText, CutsALongTextWithAnEllipsis) {
  // Here 6 characters against a limit of 6 give no ellipsis.
  EXPECT_EQ(uikit::PrintableText(u"abcdef", 6), "abcdef");
  EXPECT_EQ(uikit::PrintableText(u"abcdefg", 6), "abcdef\u2026");
  // Characters, not UTF-16 units: a pair is never split.
  EXPECT_EQ(uikit::PrintableText(u"\U0001F600\U0001F600\U0001F600", 2), "\U0001F600\U0001F600\u2026");
  // The limit counts the text's characters; an escape counts as one.
  EXPECT_EQ(uikit::PrintableText(u"\x1B\x1B\x1B", 2), "\\u{1B}\\u{1B}\u2026");
  // Five million units against a limit of 200 must still give just 200 characters and the
  // ellipsis, so the output stays bounded whatever the page holds.
  std::u16string const huge(5'000'000, u'x');
  EXPECT_EQ(uikit::PrintableText(huge, 200), std::string(200, 'x') + "\u2026");
}

// The base has a path, parameters and a query, so each reference shows which parts of the base are
// kept, merged or replaced.
TEST(WebAddress, ResolvesReferencesAsRfc3986Does) {
  // RFC 3986 section 5.4: the normal and the abnormal examples.
  const char* const base = "http://a/b/c/d;p?q";
  const struct {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},         {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"", "http://a/b/c/d;p?q"},  {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},   {"..", "http://a/b/"},        {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},  {"../..", "http://a/"},       {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},    {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"},  {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"HTTP://Other:8080/X", "http://Other:8080/X"},
  };
  // The reference itself is printed on failure, since it identifies the row.
  for (const auto& c : cases) {
    EXPECT_EQ(uikit::ResolveAddress(base, c.reference), c.resolved) << c.reference;
  }
  // The common redirect: a path on the same server, the request's query gone.
  EXPECT_EQ(uikit::ResolveAddress("http://127.0.0.1:47811/?visit=1", "/next"), "http://127.0.0.1:47811/next");
  EXPECT_EQ(uikit::ResolveAddress("http://h", "next"), "http://h/next");
}

// SchemeOf lower-cases a scheme and returns an empty string whenever the text does not start with
// one.
TEST(WebAddress, SchemeInLowerCaseOrNone) {
  EXPECT_EQ(uikit::SchemeOf("HTTPS://h/"), "https");
  EXPECT_EQ(uikit::SchemeOf("file:///etc/passwd"), "file");
  // The colon comes after a slash, so "/next" is a path and not a scheme.
  EXPECT_EQ(uikit::SchemeOf("/next:x"), "");
  // A scheme must begin with a letter, so a leading digit rules one out.
  EXPECT_EQ(uikit::SchemeOf("1http://h"), "");
  EXPECT_EQ(uikit::SchemeOf("no scheme"), "");
}

}  // namespace
