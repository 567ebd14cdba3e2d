// WinAlarm: the beep of the desktop. Each one is counted, so that a test can
// tell that a refusal was made heard.
#include <QApplication>

#include <atomic>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

std::atomic<ULONG> g_alarms{0};

}  // namespace

ULONG AlarmsSounded() { return g_alarms.load(); }

}  // namespace zarvel::pm

BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType) {
  if (hwndDesktop != HWND_DESKTOP || rgfType > WA_ERROR) return FALSE;
  zarvel::pm::g_alarms++;
  if (zarvel::pm::HaveGui() && zarvel::pm::IsGuiThread()) QApplication::beep();
  return TRUE;
}
