// ZARVEL_HOME and the file a profile name stands for.
#include "profile_path.h"

#include "dos/zarvel_home.h"

namespace zarvel::prf {

// Turns a profile name into a path, with nullopt for no file; the home directory is asked for only
// when the name is bare.
std::optional<std::filesystem::path> ZarvelHome() {
  std::filesystem::path home = zarvel::dos::ZarvelHome();
  if (home.empty()) return std::nullopt;
  return home;
}

std::optional<std::filesystem::path> ProfilePath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  // Tested after the slash, so "./x" still passes as a path.
  if (name == "." || name == "..") return std::nullopt;
  std::optional<std::filesystem::path> home = ZarvelHome();
  if (!home) return std::nullopt;
  return *home / name;
}

}  // namespace zarvel::prf
