// The system directory ZARVEL_HOME, where the platform keeps the drive map,
// simulated media, slots and the TVFS drives.
#pragma once

#include <filesystem>

namespace zarvel::dos {

// $ZARVEL_HOME when set and not empty, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/zarvel (a relative XDG_DATA_HOME is
// ignored). Read from the environment at every call; an empty path when
// neither variable tells it.
std::filesystem::path ZarvelHome();

}  // namespace zarvel::dos
