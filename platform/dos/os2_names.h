// Which names OS/2 can hold, in the process code page (codepage.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos.h"

namespace zarvel::dos {

// A path component of the process code page that OS/2 can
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

// The key under which a host name compares as OS/2 compares names
// (FoldName of HostNameToOs2); nothing for a name that cannot enter OS/2.
std::optional<std::string> HostNameKey(std::string_view utf8);

}  // namespace zarvel::dos
