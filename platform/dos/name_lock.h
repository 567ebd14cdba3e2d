// System-wide semaphore names. A process holds a name by keeping an flock()
// on a file of the runtime directory; the kernel drops the lock when the
// process ends in any way, so a crashed holder never blocks the next one.
#pragma once

#include <memory>
#include <string>

#include "dos.h"
#include "unique_fd.h"

namespace zarvel::dos {

class NameLock {
 public:
  // NO_ERROR and the held name; ERROR_DUPLICATE_NAME when another process
  // holds it; ERROR_ACCESS_DENIED or ERROR_PATH_NOT_FOUND when the runtime
  // directory cannot be used.
  static APIRET Claim(const std::string &canonicalName, std::unique_ptr<NameLock> &held);

  // NO_ERROR when some process holds the name, ERROR_SEM_NOT_FOUND when
  // none does, or the runtime directory's error.
  static APIRET Probe(const std::string &canonicalName);

  // Gives the name up: removes the file while still holding its lock.
  ~NameLock();

  NameLock(const NameLock &) = delete;
  NameLock &operator=(const NameLock &) = delete;

 private:
  NameLock(UniqueFd dirFd, UniqueFd fd, std::string fileName);

  UniqueFd dirFd_;
  UniqueFd fd_;
  std::string fileName_;
};

// The lock file's name for a canonical semaphore name: safe characters as
// they are, every other byte as %XX, long names shortened with a hash.
std::string LockFileName(const std::string &canonicalName);

}  // namespace zarvel::dos
