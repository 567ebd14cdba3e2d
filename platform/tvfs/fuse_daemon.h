// tvfsd: the daemon that shows one TVFS drive as a union mounted over its
// root, on the libfuse 3 low-level interface.
#pragma once

namespace zarvel::tvfs {

// Opens the drive's root, mounts the union over it (auto_unmount,
// default_permissions, nosuid, nodev), listens on the drive's socket,
// writes '1' to `readyFd` (when not below 0) and serves until the union is
// unmounted or the daemon is told to end. The exit code: 0, or 1 when the
// union could not be mounted.
int RunUnionDaemon(char letter, int readyFd);

}  // namespace zarvel::tvfs
