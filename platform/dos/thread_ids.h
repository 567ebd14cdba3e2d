// Thread ids of the personality: small numbers handed out in order, 1 to the
// first thread that asks. A thread started by DosCreateThread has its id
// before it runs.
#pragma once

#include "dos.h"

namespace zarvel::dos {

// Reserves the id of a thread about to be started.
TID ReserveThreadId();

// Called first thing in a new thread with the id reserved for it.
void AdoptThreadId(TID tid);

}  // namespace zarvel::dos
