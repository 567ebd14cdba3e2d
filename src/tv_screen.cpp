// TV_SCREEN: the remote list page. Its thread has nothing to do yet.
#include "zarvel.h"

void UpdateScreen(ULONG threadno) { (void)threadno; }
