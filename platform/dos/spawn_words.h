// How a child program's words are made from the caller's arguments: the
// arguments after the name are joined by single blanks, and that text is cut
// at blanks; a pair of double quotes holds blanks together and is dropped;
// empty words vanish.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvel::dos {

// argv[1] up to the terminating null pointer, joined by single blanks.
std::string JoinArguments(const char *const argv[]);

std::vector<std::string> CutWords(std::string_view text);

}  // namespace zarvel::dos
