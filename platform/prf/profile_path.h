// Where profiles live: ZARVEL_HOME, and the file a profile name stands for.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zarvel::prf {

// $ZARVEL_HOME when set and not empty, else ${XDG_DATA_HOME:-$HOME/.local/share}/zarvel
// (a relative XDG_DATA_HOME is ignored); nothing when neither can be told.
std::optional<std::filesystem::path> ZarvelHome();

// A bare name (no slash) names a file in ZARVEL_HOME; a name with a slash is
// a path used as given. Empty names and the bare names "." and ".." name no
// file.
std::optional<std::filesystem::path> ProfilePath(std::string_view name);

}  // namespace zarvel::prf
