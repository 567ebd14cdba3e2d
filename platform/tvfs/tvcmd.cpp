// TVFS's command library: the one function it exports.
#include "tvcmd.h"

ULONG TVCMD_QUERYVERSION(void) { return 0x0100; }
