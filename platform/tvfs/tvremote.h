// TVFS's remote-notification library and command library as the program
// links them.
#pragma once

#include "os2def.h"

// Record and drop the registration of a message queue; both return 0.
USHORT TVREMOTE_ADD(HMQ hmq, PCSZ pszName);
USHORT TVREMOTE_DELETE(HMQ hmq);
USHORT TVREMOTE_UNBLOCK(ULONG ulId);

// The name a queue is registered under, copied into pszName (cb bytes);
// FALSE when the queue is not registered. For the platform's own checks.
BOOL TvremoteQueryRegistration(HMQ hmq, PCHAR pszName, ULONG cb);
