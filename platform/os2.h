// The OS/2 personality as the program sees it: one header for all of it.
#pragma once

#include "os2def.h"
#include "dos/dos.h"
#include "pm/pm.h"
#include "drg/drg.h"
#include "pm/cnr.h"
#include "pm/notebook.h"
#include "prf/prf.h"
#include "wp/wp.h"
#include "tvfs/tvremote.h"
