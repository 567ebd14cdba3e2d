// Code page 850 from Unicode, and the UTF-8 decoder that feeds it.
#include "cp850.h"

#include "dos/cp850.h"

namespace {

// Decodes UTF-8 one code point at a time and maps code points to code page 850 bytes. Neither step
// substitutes a character: what does not fit gives nullopt, and DecodeUtf8 then leaves pos
// unchanged.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::optional<unsigned char> Cp850FromUnicode(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<unsigned char>(cp);
  int b = cp >= 0x80 ? zarvel::dos::UnicodeToCp850(cp) : -1;
  if (b < 0) return std::nullopt;
  return static_cast<unsigned char>(b);
}

std::optional<char32_t> DecodeUtf8(std::string_view s, size_t &pos) {
  // The end of the text also gives nullopt, so a caller tells it from a malformed sequence by
  // comparing pos with the size.
  if (pos >= s.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[pos]);
  size_t length;
  char32_t cp;
  char32_t least;  // smallest code point that needs this length
  if (lead < 0x80) {
    pos++;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - pos < length) return std::nullopt;
  for (size_t i = 1; i < length; i++) {
    const auto c = static_cast<unsigned char>(s[pos + i]);
    if (!IsContinuation(c)) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms and surrogates: C0 AF decodes to 0x2F, below the 0x80 that two bytes
  // require.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}
