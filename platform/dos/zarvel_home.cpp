// ZARVEL_HOME from the environment.
#include "zarvel_home.h"

#include <cstdlib>

namespace zarvel::dos {

namespace {

// An empty value counts as unset: with ZARVEL_HOME="" the lookup goes on to XDG_DATA_HOME, then
// HOME, instead of yielding an empty path from the first.
const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

std::filesystem::path ZarvelHome() {
  if (const char *home = Env("ZARVEL_HOME")) return home;
  const char *xdg = Env("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "zarvel";
  if (const char *home = Env("HOME")) return std::filesystem::path(home) / ".local/share/zarvel";
  return {};
}

}  // namespace zarvel::dos
