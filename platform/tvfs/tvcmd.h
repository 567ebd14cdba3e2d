// The version query of TVFS's command interface. Neither the program nor the
// tools call it; the state test pins the number it answers.
#pragma once

#include "os2def.h"

// The version of the command interface, 0x0100 for 1.0.
ULONG TVCMD_QUERYVERSION(void);
