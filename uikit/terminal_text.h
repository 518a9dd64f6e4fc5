// Texts from outside (a page's title, the address a page sent the load to)
// made fit to print as part of one line on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace uikit {

// `text` in UTF-8, with every character that a terminal would act on or that
// changes how the rest of the line shows written as \u{hex}: C0 and C1
// controls, DEL, line and paragraph separators and the format characters
// (general category Cf: bidirectional overrides and isolates, zero-width
// characters, ...). A backslash is written \\, so that the escaped form is
// never ambiguous. At most `maxCharacters` characters of `text` are kept; a
// text cut short ends with "…".
std::string PrintableText(std::u16string_view text, std::size_t maxCharacters);

}  // namespace uikit
