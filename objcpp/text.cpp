/*
 * Converts text between NSString objects, UTF-16 strings and UTF-8 bytes. makeString and textOf
 * copy UTF-16 code units into and out of an NSString; toUtf8 walks the units one code point at a
 * time with nextCodePoint and encodes each with appendUtf8, while fromUtf8 decodes byte sequences
 * and hands each code point to appendUtf16. Ill-formed input, such as a lone surrogate, a stray or
 * truncated byte sequence, an overlong form or a value past U+10FFFF, becomes U+FFFD instead of
 * failing.
 */
#include "objcpp/text.h"

namespace objcpp {

Owned<NSString> makeString(std::u16string_view text) {
  // Adopted because alloc plus init gives one owned reference.
  return adopt(NSString::alloc()->initWithCharacters(text.data(), text.size()));
}

std::optional<std::u16string> textOf(const NSString* string) {
  // Nullopt keeps nil apart from an empty string.
  if (string == nullptr) return std::nullopt;
  std::u16string text(string->length(), u'\0');
  if (!text.empty()) string->getCharacters(text.data(), NSRange{0, text.size()});
  return text;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by range; U+00E9 gives 0xC3 0xA9, from 0xC0|3 and 0x80|0x29.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Advances `i` past one or two units; `i` must be below text.size(). 0xD83D 0xDE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600; a lone surrogate takes one unit and gives U+FFFD.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i) {
  char32_t const c = text[i++];
  if (isHighSurrogate(c) && i < text.size() && isLowSurrogate(text[i])) {
    return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  return isHighSurrogate(c) || isLowSurrogate(c) ? kReplacement : c;
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendUtf8(out, nextCodePoint(text, i));
  return out;
}

// Nil and empty both give an empty string.
std::string utf8Of(const NSString* string) {
  auto const characters = textOf(string);
  return characters ? toUtf8(*characters) : std::string();
}

std::u16string fromUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto const lead = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      // `min` is the smallest value this length may encode, so an overlong form such as 0xC0 0x80
      // (value 0) is rejected below.
      extra = 1, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool wellFormed = true;
    for (; taken <= extra; ++taken) {
      // On a missing or bad continuation byte, `taken` counts the lead and the good bytes before
      // it; only those are skipped, so E2 82 41 gives U+FFFD and then 'A'.
      if (i + taken >= bytes.size()) {
        wellFormed = false;
        break;
      }
      auto const next = static_cast<unsigned char>(bytes[i + taken]);
      if ((next & 0xC0) != 0x80) {
        wellFormed = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (!wellFormed || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += static_cast<char16_t>(kReplacement);
      i += taken;
      continue;
    }
    appendUtf16(out, c);
    i += taken;
  }
  return out;
}

}  // namespace objcpp
