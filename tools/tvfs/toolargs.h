// What the TVFS commands share: their words in code page 850 and the
// usage message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvel::tvtools {

// A command word, UTF-8 as every caller passes it (the platform's program
// start converts the program's code page 850), in code page 850. Nothing
// when the word is not valid UTF-8 or holds a character code page 850
// lacks: the commands answer 123 then.
std::optional<std::string> WordToCp850(std::string_view word);

// "-#N" -> N (0 to 65535); nothing for any other word.
std::optional<unsigned> PositionOption(std::string_view word);

// Prints "usage: ..." on standard error and returns 87.
int Usage(const char *text);

}  // namespace zarvel::tvtools
