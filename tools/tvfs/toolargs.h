// What the TVFS commands share: their words in code page 850 and the
// usage message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvel::tvtools {

// A command word in code page 850. The program passes code page 850; a
// person at a terminal types UTF-8. A word that is valid UTF-8 and fits
// code page 850 is taken as UTF-8, any other word as code page 850 bytes.
std::string WordToCp850(std::string_view word);

// "-#N" -> N (0 to 65535); nothing for any other word.
std::optional<unsigned> PositionOption(std::string_view word);

// Prints "usage: ..." on standard error and returns 87.
int Usage(const char *text);

}  // namespace zarvel::tvtools
