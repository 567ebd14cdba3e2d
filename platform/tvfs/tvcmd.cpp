// The version of TVFS's command interface.
#include "tvcmd.h"

ULONG TVCMD_QUERYVERSION(void) { return 0x0100; }
