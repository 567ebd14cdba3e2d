// SIGTERM, SIGINT and SIGHUP close the program's main window as the user
// would: WM_CLOSE reaches its client through the message loop, so the
// program saves its state. The handler only writes to a pipe; the Qt thread
// reads it. A second signal before the first was handled, or a signal with
// no main window to close, ends the process the ordinary way.
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending = 0;

void OnSignal(int sig) {
  if (g_pending) return;
  g_pending = 1;
  char b = static_cast<char>(sig);
  if (write(g_pipe[1], &b, 1) != 1) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
}

// The main window: the first top-level frame that has a task-list entry.
HWND MainFrame() {
  std::lock_guard lock(TableMutex());
  for (HWND hwnd : DesktopChildren()) {
    auto w = FindWindowLocked(hwnd);
    if (w && w->isFrame && !w->isDialog && (w->flFrame & FCF_TASKLIST) && !w->destroying) return hwnd;
  }
  return NULLHANDLE;
}

void CloseMainWindow() {
  char b = 0;
  if (read(g_pipe[0], &b, 1) != 1) return;
  int sig = static_cast<unsigned char>(b);
  HWND frame = MainFrame();
  HWND client = frame ? WinWindowFromID(frame, FID_CLIENT) : NULLHANDLE;
  if (frame == NULLHANDLE || !WinPostMsg(client ? client : frame, WM_CLOSE, nullptr, nullptr)) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_pending = 0;
}

}  // namespace

void InstallShutdownSignals() {
  static bool installed = false;
  if (installed || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  installed = true;
  auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { CloseMainWindow(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace zarvel::pm
