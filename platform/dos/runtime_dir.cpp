// Finds, creates and checks the runtime directory.
#include "runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fnv1a.h"
#include "unique_fd.h"
#include "zarvel_home.h"

namespace zarvel::dos {

namespace {

// The user's directory for all homes: $XDG_RUNTIME_DIR/zarvel, else
// /tmp/zarvel-<uid>.
std::string UserRuntimeDir() {
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zarvel";
  return "/tmp/zarvel-" + std::to_string(geteuid());
}

// The name of one system directory's subdirectory: 16 hex digits of FNV-1a
// (64 bits) over the home's path with its links resolved, so that two
// spellings of one home meet and two homes never do. Empty without a home.
std::string HomeKey() {
  std::filesystem::path home = ZarvelHome();
  if (home.empty()) return {};
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(home, ec);
  const std::string text = (ec ? home.lexically_normal() : real).string();
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
  return key;
}

// Creates `name` (mode 0700) below the directory `atFd` (or the working
// directory, AT_FDCWD) when missing and opens it. O_NOFOLLOW refuses a
// symbolic link put in the directory's place; the checks run on the opened
// directory itself, so it cannot be swapped between check and use.
APIRET OpenPrivateDir(int atFd, const std::string &name, UniqueFd &dirFd) {
  if (mkdirat(atFd, name.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
  UniqueFd fd(openat(atFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return ERROR_ACCESS_DENIED;
  dirFd = std::move(fd);
  return NO_ERROR;
}

}  // namespace

APIRET OpenRuntimeDir(UniqueFd &dirFd) {
  const char *own = std::getenv("ZARVEL_RUNTIME_DIR");
  if (own != nullptr && *own != '\0') return OpenPrivateDir(AT_FDCWD, own, dirFd);
  // Without a directory of its own, each home gets one below the user's:
  // names are shared by the copies of one home, never by two homes.
  const std::string key = HomeKey();
  if (key.empty()) return OpenPrivateDir(AT_FDCWD, UserRuntimeDir(), dirFd);
  UniqueFd userDir;
  if (APIRET rc = OpenPrivateDir(AT_FDCWD, UserRuntimeDir(), userDir); rc != NO_ERROR) return rc;
  return OpenPrivateDir(userDir.get(), key, dirFd);
}

}  // namespace zarvel::dos
