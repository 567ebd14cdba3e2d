// The union's daemon: the tools' requests on the drive's socket (see
// fuse_control.h), and the changes that show the union anew.
#pragma once

#include "fuse_daemon_parts.h"

namespace zarvel::tvfs::fused {

// Serves the tools' requests on `listenFd` until `stopFd` is readable.
// Ends the session when told to exit. A medium that leaves (a simulated
// slot changes, the mount table changes) shows at once: the union is shown
// anew. So does a change of the drive's state that no message tells, a
// moment later.
void ServeToolRequests(Daemon &d, int listenFd, int stopFd);

}  // namespace zarvel::tvfs::fused
