// What the TVFS commands share: their words in the process code page and
// the usage message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvel::tvtools {

// A command word, UTF-8 as every caller passes it (the platform's program
// start converts from the program's code page), in the process code page.
// Nothing when the word is not valid UTF-8 or, in code page 850, holds a
// character 850 lacks: the commands answer 123 then.
std::optional<std::string> WordToText(std::string_view word);

// "-#N" -> N (0 to 65535); nothing for any other word.
std::optional<unsigned> PositionOption(std::string_view word);

// Prints "usage: ..." on standard error and returns 87.
int Usage(const char *text);

}  // namespace zarvel::tvtools
