// Finding a program along PATH: the name as given first, then in lower case
// without ".EXE", so that "TVLINK.EXE" finds "tvlink".
#pragma once

#include <string>
#include <string_view>

namespace zarvel::dos {

// The executable file for name, or an empty string. A name with a slash is
// taken as a path and not searched for. path is the PATH text; null means
// the system's default path. Only absolute directories are searched: an
// empty or relative entry would make the result depend on the current
// directory.
std::string FindProgram(std::string_view name, const char *path);

}  // namespace zarvel::dos
