// Finds, creates and checks the runtime directory.
#include "runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zarvel::dos {

namespace {

std::string RuntimeDirPath() {
  const char *own = std::getenv("ZARVEL_RUNTIME_DIR");
  if (own != nullptr && *own != '\0') return own;
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zarvel";
  return "/tmp/zarvel-" + std::to_string(geteuid());
}

}  // namespace

APIRET OpenRuntimeDir(int *dirFd) {
  const std::string path = RuntimeDirPath();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
  // O_NOFOLLOW refuses a symbolic link put in the directory's place; the
  // checks run on the opened directory itself, so it cannot be swapped
  // between check and use.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  *dirFd = fd;
  return NO_ERROR;
}

}  // namespace zarvel::dos
