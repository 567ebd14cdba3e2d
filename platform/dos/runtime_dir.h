// The runtime directory that holds the lock files of system-wide semaphore
// names: $ZARVEL_RUNTIME_DIR, else a directory of the current ZARVEL_HOME
// below $XDG_RUNTIME_DIR/zarvel (or /tmp/zarvel-<uid>), named by a hash of
// the home's path, so that copies on different homes share no names.
#pragma once

#include "dos.h"
#include "unique_fd.h"

namespace zarvel::dos {

// Creates the directory (mode 0700) when missing and opens it. A directory
// that is a symbolic link, belongs to another user or that others may write
// to is refused with ERROR_ACCESS_DENIED. On success `dirFd` owns it, open
// close-on-exec.
APIRET OpenRuntimeDir(UniqueFd &dirFd);

}  // namespace zarvel::dos
