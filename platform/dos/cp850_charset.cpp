// Code page 850 <-> Unicode by a table of the upper half, and letter case.
#include "cp850.h"

#include <array>

#include "homefiles.h"

namespace zarvel::dos {

namespace {

// Unicode of the bytes 0x80 to 0xFF.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The upper-case form of every byte, shared by Cp850ToUpper, Cp850EqualNoCase and Cp850FoldCase so
// that they agree. Each byte starts as its own upper case, and one without a partner stays so.
struct Tables {
  std::array<unsigned char, 256> upper{};
  Tables() {
    for (int b = 0; b < 256; ++b) upper[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) upper[b] = static_cast<unsigned char>(b - 'a' + 'A');
    // Latin-1 letters: lower case U+00E0..U+00FE (but U+00F7) pair with
    // U+00C0..U+00DE; pair the bytes whose partners code page 850 has.
    for (int b = 0x80; b < 0x100; ++b) {
      char32_t ch = kUpperHalf[b - 0x80];
      // Without the exception for U+00F7, the division sign would pair with the multiplication
      // sign U+00D7. U+00FF is left out because its capital does not lie 0x20 below it.
      if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) {
        // Byte 0x81 is U+00FC; less 0x20 that is U+00DC, found at byte 0x9A, so upper[0x81]
        // becomes 0x9A.
        int partner = UnicodeToCp850(ch - 0x20);
        if (partner >= 0) upper[b] = static_cast<unsigned char>(partner);
      }
    }
  }
};

const Tables &GetTables() {
  // Built at the first call, which C++ guards against several threads at once, and constant from
  // then on.
  static const Tables tables;
  return tables;
}

}  // namespace

char32_t Cp850ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t(byte) : char32_t(kUpperHalf[byte - 0x80]);
}

int UnicodeToCp850(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  // The position gives the byte: U+00E9 stands at k = 2 and so becomes 0x82. Results lie in 0 to
  // 255, which keeps -1 free for a character that is not in the table.
  for (int k = 0; k < 128; ++k)
    if (kUpperHalf[k] == ch) return 0x80 + k;
  return -1;
}

std::string Cp850ToUtf8(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size());
  // Each byte has a character, so this direction cannot fail, but the text may grow: 0xB0 is
  // U+2591, three bytes in UTF-8.
  for (char c : cp850) AppendUtf8(out, Cp850ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> Utf8ToCp850(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {  // the common case, without the table search
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    long ch = DecodeUtf8(utf8, i);
    if (ch < 0) return std::nullopt;
    int b = UnicodeToCp850(static_cast<char32_t>(ch));
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
  }
  return out;
}

unsigned char Cp850ToUpper(unsigned char byte) { return GetTables().upper[byte]; }

bool Cp850EqualNoCase(std::string_view a, std::string_view b) {
  // Each character is one byte here, so texts of different lengths cannot be equal.
  if (a.size() != b.size()) return false;
  const Tables &t = GetTables();
  for (size_t i = 0; i < a.size(); ++i)
    if (t.upper[static_cast<unsigned char>(a[i])] != t.upper[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

// Two texts share this key exactly when Cp850EqualNoCase finds them equal, as both use the same
// table. The key is upper case while FoldName's 1208 key is lower case, so keys made under
// different code pages must not be compared.
std::string Cp850FoldCase(std::string_view cp850) {
  const Tables &t = GetTables();
  std::string out(cp850);
  for (char &c : out) c = static_cast<char>(t.upper[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace zarvel::dos
