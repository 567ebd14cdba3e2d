// The lock that keeps runs of the TVFS tools apart: an exclusive flock on
// ZARVEL_HOME/tvfs/.lock, held from construction to destruction. Not held
// when tvfs/ is a symbolic link: the tools then refuse to run.
#pragma once

#include "dos/unique_fd.h"

namespace zarvel::tvfs {

class StateLock {
 public:
  StateLock();  // creates the tvfs directory when missing; waits for the lock
  ~StateLock();
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;
  bool Held() const { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;
};

}  // namespace zarvel::tvfs
