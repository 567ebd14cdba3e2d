// Window timers: WinStartTimer posts WM_TIMER with the timer's id to the
// window every dtTimeout milliseconds, on the Qt thread that owns every
// window, until WinStopTimer or the window's end.
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Qt thread only.
std::map<std::pair<HWND, ULONG>, QTimer *> g_timers;

void DropTimer(HWND hwnd, ULONG idTimer) {
  auto it = g_timers.find({hwnd, idTimer});
  if (it == g_timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  g_timers.erase(it);
}

}  // namespace
}  // namespace zarvel::pm

using namespace zarvel::pm;

ULONG WinStartTimer(HAB /*hab*/, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  if (!IsGuiThread() || idTimer == 0 || !WinIsWindow(NULLHANDLE, hwnd)) return 0;
  QTimer *&timer = g_timers[{hwnd, idTimer}];
  if (timer == nullptr) {
    timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [hwnd, idTimer] {
      // A window that is gone takes its timers with it.
      if (!WinPostMsg(hwnd, WM_TIMER, MPFROMSHORT(idTimer), MPVOID)) DropTimer(hwnd, idTimer);
    });
  }
  timer->start(static_cast<int>(std::min<ULONG>(dtTimeout, 0x7FFFFFFF)));
  return idTimer;
}

BOOL WinStopTimer(HAB /*hab*/, HWND hwnd, ULONG idTimer) {
  if (!IsGuiThread() || g_timers.find({hwnd, idTimer}) == g_timers.end()) return FALSE;
  DropTimer(hwnd, idTimer);
  return TRUE;
}
