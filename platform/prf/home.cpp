// ZARVEL_HOME and the file a profile name stands for.
#include "home.h"

#include <cstdlib>

namespace zarvel::prf {

namespace {

// Finds the data directory from the environment, where an empty variable counts as unset, and
// turns profile names into paths in it.
const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> ZarvelHome() {
  if (const char *home = Env("ZARVEL_HOME")) return std::filesystem::path(home);
  const char *xdg = Env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over and HOME is tried instead.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "zarvel";
  if (const char *home = Env("HOME")) return std::filesystem::path(home) / ".local/share/zarvel";
  return std::nullopt;
}

std::optional<std::filesystem::path> ProfilePath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // This comes before the home directory is looked up, so such a path works even without one.
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  if (name == "." || name == "..") return std::nullopt;
  std::optional<std::filesystem::path> home = ZarvelHome();
  if (!home) return std::nullopt;
  return *home / name;
}

}  // namespace zarvel::prf
