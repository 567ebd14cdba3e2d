// TVFS's command library as the program links it: present at load time,
// never called by the program.
#pragma once

#include "os2def.h"

// The version of the command interface, 0x0100 for 1.0.
ULONG TVCMD_QUERYVERSION(void);
