// Anchor blocks and the Qt application: the first thread that initialises
// PM creates the QApplication and owns every window; other threads get an
// anchor block so that they can have queues and send.
#include <QApplication>
#include <QStyleFactory>

#include <chrono>
#include <map>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

std::mutex g_anchorMutex;
std::map<HAB, std::thread::id> g_anchors;  // under g_anchorMutex
HAB g_nextHab = 1;
std::atomic<bool> g_haveGui{false};
std::thread::id g_guiThread;  // written once before g_haveGui becomes true
thread_local HAB t_hab = NULLHANDLE;
const auto g_start = std::chrono::steady_clock::now();

}  // namespace

bool HaveGui() { return g_haveGui.load(std::memory_order_acquire); }

bool IsGuiThread() { return HaveGui() && std::this_thread::get_id() == g_guiThread; }

ULONG MessageTime() {
  return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - g_start)
                                .count());
}

void EnsureApplication() {
  if (HaveGui()) return;
  if (QCoreApplication::instance() == nullptr) {
    // Qt keeps references to argc and argv for the application's lifetime.
    static int argc = 1;
    static char arg0[] = "zarvel";
    static char *argv[] = {arg0, nullptr};
    // Never deleted: windows may outlive every anchor block.
    new QApplication(argc, argv);
    if (QStyle *style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  g_guiThread = std::this_thread::get_id();
  RegisterSystemClasses();
  g_haveGui.store(true, std::memory_order_release);
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

HAB WinInitialize(ULONG /*flOptions*/) {
  if (t_hab != NULLHANDLE) return t_hab;
  {
    std::lock_guard lock(g_anchorMutex);
    if (!HaveGui()) EnsureApplication();
    t_hab = g_nextHab++;
    g_anchors[t_hab] = std::this_thread::get_id();
  }
  return t_hab;
}

BOOL WinTerminate(HAB hab) {
  std::lock_guard lock(g_anchorMutex);
  auto it = g_anchors.find(hab);
  if (it == g_anchors.end() || it->second != std::this_thread::get_id()) return FALSE;
  g_anchors.erase(it);
  t_hab = NULLHANDLE;
  return TRUE;
}

BOOL WinCancelShutdown(HMQ hmq, BOOL /*fCancelAlways*/) {
  // There is no system shut-down message to hold back; the queue must exist.
  auto q = CurrentQueue();
  return q && q->hmq == hmq ? TRUE : FALSE;
}
