// A drive mounted as a union whose daemon died: the tools start the
// daemon again once; when it died again within a minute of that, the
// drive goes back to symbolic links, so that it still shows its links.
#pragma once

#include "dos/dos.h"

namespace zarvel::tvfs {

// Called by the tools with the state lock held, before they read the
// drive's state. NO_ERROR when the drive shows its links (by a live daemon
// or as links); an error when its state cannot be brought back to links.
APIRET ReviveDrive(char letter);

}  // namespace zarvel::tvfs
