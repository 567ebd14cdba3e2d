// WinAlarm: the system's warning sound, the bell of DosBeep. The number of
// alarms so far is kept for the automation interface.
#include <atomic>

#include "dos/dos.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

std::atomic<ULONG> alarms{0};

}  // namespace

ULONG AlarmCount() { return alarms.load(); }

}  // namespace zarvel::pm

BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType) {
  (void)hwndDesktop;
  if (rgfType != WA_WARNING && rgfType != WA_NOTE && rgfType != WA_ERROR) return FALSE;
  zarvel::pm::alarms++;
  DosBeep(rgfType == WA_ERROR ? 440 : 880, 100);
  return TRUE;
}
