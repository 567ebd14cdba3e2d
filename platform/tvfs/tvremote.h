// TVFS's remote-notification library and command library as the program
// links them.
#pragma once

#include "os2def.h"

// Record and drop the registration of a message queue; both return 0.
USHORT TVREMOTE_ADD(HMQ hmq, PCSZ pszName);
USHORT TVREMOTE_DELETE(HMQ hmq);
USHORT TVREMOTE_UNBLOCK(ULONG ulId);
