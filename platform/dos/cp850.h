// Code page 850: its table to and from Unicode, and its letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos.h"

namespace zarvel::dos {

// The Unicode character of a code page 850 byte (bytes below 0x20 and 0x7F
// stand for the control characters of the same number).
char32_t Cp850ToUnicode(unsigned char byte);
// The code page 850 byte of a Unicode character; -1 when it has none.
int UnicodeToCp850(char32_t ch);

std::string Cp850ToUtf8(std::string_view cp850);
// Nothing when the text is not valid UTF-8 or holds a character that code
// page 850 lacks.
std::optional<std::string> Utf8ToCp850(std::string_view utf8);

unsigned char Cp850ToUpper(unsigned char byte);
bool Cp850EqualNoCase(std::string_view a, std::string_view b);
// The upper-case form, the key under which names are compared.
std::string Cp850FoldCase(std::string_view cp850);

}  // namespace zarvel::dos
