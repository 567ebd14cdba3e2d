// SIGTERM, SIGINT and SIGHUP close the program's main window as the user
// would: WM_CLOSE reaches its client through the message loop, so the
// program saves its state. The handler only writes to a pipe; the Qt thread
// reads it. Signals that come before the first one is handled make one
// close request; a later one posts WM_CLOSE again, which a program that is
// already closing ignores. While a tool run is in progress the request is
// held and posted when the last run has ended; one that reaches a modal
// loop waits in the queue until that loop has ended. Only when there is no
// main window to close does a signal end the process the ordinary way.
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "dos/tool_runs.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending = 0;
int g_heldSignal = 0;  // Qt thread only: a close request not yet posted

// A byte 0 in the pipe asks the Qt thread to look again at a held request.
constexpr char kLookAgain = 0;

void OnSignal(int sig) {
  if (g_pending) return;
  g_pending = 1;
  char b = static_cast<char>(sig);
  if (write(g_pipe[1], &b, 1) != 1) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
}

// Runs on the thread whose tool run ended.
void OnToolRunsEnded() {
  char b = kLookAgain;
  if (write(g_pipe[1], &b, 1) != 1) {
    // The pipe is full: the Qt thread has bytes to read and looks again.
  }
}

void CloseMainWindow() {
  char buf[16];
  ssize_t n;
  while ((n = read(g_pipe[0], buf, sizeof buf)) > 0)
    for (ssize_t i = 0; i < n; i++)
      if (buf[i] != kLookAgain) g_heldSignal = static_cast<unsigned char>(buf[i]);
  if (g_heldSignal == 0 || zarvel::dos::ToolRunsInProgress() > 0) return;
  const int sig = g_heldSignal;
  g_heldSignal = 0;
  HWND frame = ProgramMainFrame();
  if (frame == NULLHANDLE || !WinPostMsg(CloseTarget(frame), WM_CLOSE, nullptr, nullptr)) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_pending = 0;
}

}  // namespace

HWND ProgramMainFrame() {
  std::lock_guard lock(TableMutex());
  for (HWND hwnd : DesktopChildren()) {
    auto w = FindWindowLocked(hwnd);
    if (w && w->isFrame && !w->isDialog && (w->flFrame & FCF_TASKLIST) && !w->destroying) return hwnd;
  }
  return NULLHANDLE;
}

bool CloseRequestHeld() { return g_heldSignal != 0; }

void InstallShutdownSignals() {
  static bool installed = false;
  if (installed || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  installed = true;
  auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { CloseMainWindow(); });
  zarvel::dos::SetToolRunsEndedHandler(OnToolRunsEnded);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace zarvel::pm
