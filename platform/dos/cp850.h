// Code page 850: its table to and from Unicode and its letter case; and the
// rules for names, which hold in the process code page (codepage.h).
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

// A path component of the process code page (codepage.h) that OS/2 can
// hold: 1 to 255 bytes (in 1208 valid UTF-8), no control character, none of
// " | < > * ? : \ /, and no dot or blank at its end (OS/2 drops those from
// every name it is given).
bool IsValidOs2Name(std::string_view name);
// What OS/2 makes of a typed path component: its trailing dots and blanks
// dropped. ERROR_INVALID_NAME (123) when nothing is left (blanks only,
// "...") or the rest is no valid name; ERROR_FILENAME_EXCED_RANGE (206)
// beyond 255 bytes. "." and ".." are no names: the path parser gives them
// their meaning before it asks.
APIRET Os2NameOf(std::string_view typed, std::string &out);
// A host name (UTF-8) that may enter the program: it converts to the
// process code page and the result is a valid OS/2 name.
std::optional<std::string> HostNameToOs2(std::string_view utf8);

}  // namespace zarvel::dos
