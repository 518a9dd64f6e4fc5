// Texts of the application are UTF-16, as NSString's own characters are.
#pragma once

#include "objcpp/foundation.h"
#include "objcpp/type_encoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace objcpp {

// A new NSString holding `text`, made with initWithCharacters:length:.
Owned<NSString> makeString(std::u16string_view text);

// The characters of `string`, read with length and getCharacters:range:;
// nothing for nil.
std::optional<std::u16string> textOf(const NSString* string);

// Conversions at the edges of the process, where texts are UTF-8 bytes. An
// ill-formed sequence becomes U+FFFD, as does an unpaired surrogate.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view bytes);

// The characters of `string` in UTF-8; empty for nil.
std::string utf8Of(const NSString* string);

// The code point that starts at `text[i]`, a surrogate pair taken whole;
// moves `i` past it. An unpaired surrogate gives U+FFFD.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i);

// Appends the code point `c` to `out` in UTF-16, as a surrogate pair beyond
// the Basic Multilingual Plane. What is not a Unicode scalar value (a
// surrogate, or beyond U+10FFFF) becomes U+FFFD.
void appendUtf16(std::u16string& out, char32_t c);

// A view of a text kept in an instance variable. The runtime is told the
// struct by name only: its fields are the C++ library's own.
template <>
struct Encode<std::u16string_view> {
  static constexpr auto value = encodingText("{u16string_view}");
};

}  // namespace objcpp
