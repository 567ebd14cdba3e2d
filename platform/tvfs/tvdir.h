// Directories of a TVFS drive as the tools reach them: from the drive's
// root, one component at a time, never through a symbolic link, so that
// nothing the tools do can land in a linked source.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"

namespace zarvel::tvfs {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct TvfsDir {
  UniqueFd fd;
  UniqueFd parent;   // not open for the root
  std::string name;  // host name inside the parent
  std::string rel;   // host path below the root, '/'-separated; "" the root
};

// Opens the directory named by `parts` (code page 850 components, matched
// exactly first, then without regard to case) below the root of TVFS drive
// `letter`. With `created` given, missing components are made and their
// keys appended to it. Results: NO_ERROR, ERROR_PATH_NOT_FOUND (missing),
// ERROR_ACCESS_DENIED (a link, a file or a directory that cannot be made).
APIRET OpenTvfsDir(char letter, const std::vector<std::string> &parts,
                   std::vector<std::string> *created, TvfsDir &out);

// Opens the directory under its key (host names, exact).
APIRET OpenTvfsDirByKey(char letter, const std::string &rel, TvfsDir &out);

}  // namespace zarvel::tvfs
