// The per-user runtime directory that holds the lock files of system-wide
// semaphore names: $ZARVEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zarvel, else
// /tmp/zarvel-<uid>.
#pragma once

#include "dos.h"

namespace zarvel::dos {

// Creates the directory (mode 0700) when missing and opens it. A directory
// that is a symbolic link, belongs to another user or that others may write
// to is refused with ERROR_ACCESS_DENIED. On success *dirFd is an open
// descriptor (close-on-exec) that the caller closes.
APIRET OpenRuntimeDir(int *dirFd);

}  // namespace zarvel::dos
