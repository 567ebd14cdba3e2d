// The loss of the X display (the server ended, as at a logout) is a close,
// as SIGHUP is. Qt's X platform reports "The X11 connection broke" and then
// ends the process at once; the report is caught here and the main window's
// close runs before that, so the program saves its state and unmounts its
// drives. The process then ends without returning to Qt, whose display is
// gone.
#include <QGuiApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_closing{false};

// A close that cannot finish (a modal loop below it holds what the close
// waits for) must not leave a process without a display behind.
constexpr auto kCloseLimit = std::chrono::seconds(30);

bool DisplayLost(const QString &msg) { return msg.startsWith(QLatin1String("The X11 connection broke")); }

[[noreturn]] void CloseForLostDisplay() {
  std::thread([] {
    std::this_thread::sleep_for(kCloseLimit);
    std::fputs("zarvel: the close after the loss of the display did not finish\n", stderr);
    _exit(1);
  }).detach();
  HWND frame = ProgramMainFrame();
  if (frame != NULLHANDLE) WinSendMsg(CloseTarget(frame), WM_CLOSE, nullptr, nullptr);
  std::fflush(nullptr);
  _exit(0);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
  if (g_previous != nullptr) g_previous(type, context, msg);
  if (!DisplayLost(msg)) return;
  if (!IsGuiThread()) {
    // Only the Qt thread can close the windows; it meets the broken
    // connection at its next look at X and closes, which ends the process.
    std::this_thread::sleep_for(kCloseLimit);
    return;
  }
  if (g_closing.exchange(true)) return;  // reported again during the close
  CloseForLostDisplay();
}

}  // namespace

void InstallDisplayLostClose() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (qApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  g_previous = qInstallMessageHandler(OnQtMessage);
}

}  // namespace zarvel::pm
