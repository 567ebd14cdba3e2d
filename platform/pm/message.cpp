// Message plumbing: the queues of the threads, posting, sending within and
// across threads, the message loop (WinGetMsg, WinPeekMsg, WinDispatchMsg),
// the modal loop, and the semaphore waits that serve sent messages.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "dos/dos.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// A message that arrives for the Qt thread from another thread wakes
// whatever Qt event loop runs there (WinGetMsg, a modal dialog, a message
// box) through a pipe that the loop watches; the Qt thread then serves the
// sent messages. Only a byte crosses the threads, no Qt object.
class Waker {
 public:
  Waker() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Woken(); });
  }
  void Wake() {
    if (notifier_ == nullptr || pending_.exchange(true)) return;
    char b = 1;
    if (write(fds_[1], &b, 1) != 1) pending_ = false;
  }

 private:
  void Woken() {
    char buf[64];
    while (read(fds_[0], buf, sizeof buf) > 0) {
    }
    pending_ = false;
    if (auto q = CurrentQueue()) ServeAllSent(*q);
  }

  int fds_[2] = {-1, -1};
  QSocketNotifier *notifier_ = nullptr;
  std::atomic<bool> pending_{false};
};

std::atomic<Waker *> g_waker{nullptr};

std::mutex g_queuesMutex;
std::shared_ptr<MsgQueue> g_guiQueue;  // under g_queuesMutex
HMQ g_nextHmq = 1;                     // under g_queuesMutex

// Answers the senders of messages that will never be served.
void Complete(const std::shared_ptr<SentMsg> &m, MRESULT result) {
  auto sender = m->sender;
  {
    std::lock_guard lock(sender->mutex);
    m->result = result;
    m->done = true;
  }
  sender->cv.notify_all();
}

// Closes a queue: no message is taken any more, pending sends get 0.
void KillQueue(const std::shared_ptr<MsgQueue> &q) {
  std::deque<std::shared_ptr<SentMsg>> pending;
  {
    std::lock_guard lock(q->mutex);
    q->alive = false;
    pending.swap(q->sent);
    q->posted.clear();
  }
  for (auto &m : pending) Complete(m, nullptr);
  std::lock_guard lock(g_queuesMutex);
  if (g_guiQueue == q) g_guiQueue.reset();
}

// Ends the queue of a thread that ends without WinDestroyMsgQueue, so that
// nobody waits for it for ever.
struct QueueHolder {
  std::shared_ptr<MsgQueue> q;
  ~QueueHolder() {
    if (q && q->registered) KillQueue(q);
  }
};
thread_local QueueHolder t_queue;
thread_local int t_depth = 0;

// The windows of the modal loops running on this thread, innermost last.
thread_local std::vector<HWND> t_modalWindows;

bool IsDescendantOrSelf(HWND hwnd, HWND ancestor) {
  std::lock_guard lock(TableMutex());
  for (int guard = 0; hwnd != NULLHANDLE && guard < 1000; guard++) {
    if (hwnd == ancestor) return true;
    auto w = FindWindowLocked(hwnd);
    if (!w) return false;
    hwnd = w->parent;
  }
  return false;
}

bool Matches(const QMSG &m, HWND hwndFilter, ULONG first, ULONG last) {
  if (first != 0 || last != 0) {
    bool in = first <= last ? (m.msg >= first && m.msg <= last) : (m.msg >= first || m.msg <= last);
    if (!in) return false;
  }
  return hwndFilter == NULLHANDLE || IsDescendantOrSelf(m.hwnd, hwndFilter);
}

// Under q.mutex. Finds the first posted message that passes the filter;
// holdCloses leaves the close requests that a modal loop holds queued.
bool TakePosted(MsgQueue &q, HWND hwndFilter, ULONG first, ULONG last, bool remove,
                bool skipQuit, QMSG *out, bool holdCloses = false) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (skipQuit && it->msg == WM_QUIT) continue;
    if (holdCloses && it->msg == WM_CLOSE && CloseIsHeld(it->hwnd)) continue;
    if (!Matches(*it, hwndFilter, first, last)) continue;
    if (out) *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  return false;
}

// Queues m for the target thread and waits for the answer, serving the
// messages sent to the waiting thread meanwhile.
MRESULT SendAndWait(const std::shared_ptr<MsgQueue> &target, const std::shared_ptr<SentMsg> &m) {
  auto self = CurrentQueue();
  if (!self) self = std::make_shared<MsgQueue>();  // a thread without queue only waits
  m->sender = self;
  {
    std::lock_guard lock(target->mutex);
    if (!target->alive) return nullptr;
    target->sent.push_back(m);
  }
  WakeQueue(*target);
  std::unique_lock lock(self->mutex);
  while (!m->done) {
    if (!self->sent.empty()) {
      lock.unlock();
      ServeOneSent(*self);
      lock.lock();
      continue;
    }
    self->cv.wait(lock);
  }
  return m->result;
}

}  // namespace

bool DispatchOnePosted(MsgQueue &q) {
  QMSG msg;
  {
    std::lock_guard lock(q.mutex);
    if (!TakePosted(q, NULLHANDLE, 0, 0, true, true, &msg, true)) return false;
  }
  WinDispatchMsg(NULLHANDLE, &msg);
  return true;
}

std::shared_ptr<MsgQueue> CurrentQueue() { return t_queue.q; }

std::shared_ptr<MsgQueue> GuiQueue() {
  std::lock_guard lock(g_queuesMutex);
  return g_guiQueue;
}

int ProcedureDepth() { return t_depth; }

bool ServeOneSent(MsgQueue &q) {
  std::shared_ptr<SentMsg> m;
  {
    std::lock_guard lock(q.mutex);
    if (q.sent.empty()) return false;
    m = q.sent.front();
    q.sent.pop_front();
  }
  MRESULT result = m->call ? m->call() : CallWindowProc(m->hwnd, m->msg, m->mp1, m->mp2);
  Complete(m, result);
  return true;
}

void ServeAllSent(MsgQueue &q) {
  while (ServeOneSent(q)) {
  }
}

void WakeQueue(MsgQueue &q) {
  q.cv.notify_all();
  if (!q.gui) return;
  if (Waker *waker = g_waker.load()) waker->Wake();
}

MRESULT CallOnQueue(const std::shared_ptr<MsgQueue> &q, std::function<MRESULT()> call) {
  if (!q) return nullptr;
  if (q->thread == std::this_thread::get_id()) return call();
  auto m = std::make_shared<SentMsg>();
  m->call = std::move(call);
  return SendAndWait(q, m);
}

MRESULT CallOnOwner(const std::shared_ptr<Window> &w, std::function<MRESULT()> call) {
  return CallOnQueue(w->queue, std::move(call));
}

bool IsOwnerThread(const Window &w) { return w.queue && w.queue->thread == std::this_thread::get_id(); }

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto w = FindWindow(hwnd);
  if (!w) return nullptr;
  PFNWP pfn;
  {
    std::lock_guard lock(TableMutex());
    pfn = w->pfnwp;
  }
  t_depth++;
  MRESULT r = pfn ? pfn(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
  t_depth--;
  return r;
}

MRESULT NotifyOwner(HWND hwndControl, USHORT usCode, MPARAM mp2) {
  HWND owner = WinQueryWindow(hwndControl, QW_OWNER);
  USHORT id = WinQueryWindowUShort(hwndControl, QWS_ID);
  if (owner == NULLHANDLE) return nullptr;
  return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, usCode), mp2);
}

BOOL PostCommand(HWND hwndTo, USHORT cmd, USHORT source, BOOL fPointer) {
  return WinPostMsg(hwndTo, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(source, fPointer));
}

bool CloseIsHeld(HWND hwnd) {
  return !t_modalWindows.empty() && !IsDescendantOrSelf(hwnd, t_modalWindows.back());
}

void ModalLoop(HWND hwndModal, const std::function<bool()> &done) {
  t_modalWindows.push_back(hwndModal);
  struct Leave {
    ~Leave() { t_modalWindows.pop_back(); }
  } leave;
  auto q = CurrentQueue();
  while (!done()) {
    if (q) {
      ServeAllSent(*q);
      if (DispatchOnePosted(*q)) continue;
    }
    if (t_depth == 0) FlushGraveyard();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

HMQ WinCreateMsgQueue(HAB /*hab*/, LONG /*cmsg*/) {
  if (t_queue.q) return NULLHANDLE;  // one queue per thread
  if (!HaveGui()) return NULLHANDLE;  // WinInitialize first
  auto q = std::make_shared<MsgQueue>();
  q->thread = std::this_thread::get_id();
  q->gui = IsGuiThread();
  q->registered = true;
  {
    std::lock_guard lock(g_queuesMutex);
    q->hmq = g_nextHmq++;
    if (q->gui) g_guiQueue = q;
  }
  if (q->gui && g_waker.load() == nullptr) g_waker.store(new Waker);
  if (q->gui) {
    InstallShutdownSignals();
    InstallWindowManagerClose();
    InstallDisplayLostClose();
  }
  t_queue.q = q;
  return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  auto q = t_queue.q;
  if (!q || q->hmq != hmq) return FALSE;
  // The thread's windows go with its queue: top-level ones first, which takes
  // their children along, then whatever is left.
  for (int pass = 0; pass < 2; pass++) {
    for (auto &w : AllWindows()) {
      if (w->queue != q) continue;
      HWND parent;
      {
        std::lock_guard lock(TableMutex());
        parent = w->parent;
      }
      if (pass == 1 || parent == HWND_DESKTOP || parent == HWND_OBJECT) WinDestroyWindow(w->hwnd);
    }
  }
  KillQueue(q);
  t_queue.q.reset();
  if (q->gui) FlushGraveyard();
  return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<MsgQueue> q;
  if (hwnd == NULLHANDLE) {
    q = CurrentQueue();
  } else if (auto w = FindWindow(hwnd)) {
    q = w->queue;
  }
  if (!q) return FALSE;
  {
    std::lock_guard lock(q->mutex);
    if (!q->alive) return FALSE;
    q->posted.push_back(QMSG{hwnd, msg, mp1, mp2, MessageTime(), {0, 0}, 0});
  }
  WakeQueue(*q);
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto w = FindWindow(hwnd);
  if (!w) return nullptr;
  if (IsOwnerThread(*w)) return CallWindowProc(hwnd, msg, mp1, mp2);
  auto m = std::make_shared<SentMsg>();
  m->hwnd = hwnd;
  m->msg = msg;
  m->mp1 = mp1;
  m->mp2 = mp2;
  return SendAndWait(w->queue, m);
}

BOOL WinGetMsg(HAB /*hab*/, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
               ULONG msgFilterLast) {
  auto q = CurrentQueue();
  if (!q || pqmsg == nullptr) return FALSE;
  if (q->gui) {
    for (;;) {
      ServeAllSent(*q);
      if (ProcedureDepth() == 0) FlushGraveyard();
      {
        std::lock_guard lock(q->mutex);
        if (TakePosted(*q, hwndFilter, msgFilterFirst, msgFilterLast, true, false, pqmsg))
          return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  std::unique_lock lock(q->mutex);
  for (;;) {
    if (!q->sent.empty()) {
      lock.unlock();
      ServeOneSent(*q);
      lock.lock();
      continue;
    }
    if (TakePosted(*q, hwndFilter, msgFilterFirst, msgFilterLast, true, false, pqmsg))
      return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
    q->cv.wait(lock);
  }
}

BOOL WinPeekMsg(HAB /*hab*/, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                ULONG msgFilterLast, ULONG fl) {
  auto q = CurrentQueue();
  if (!q) return FALSE;
  ServeAllSent(*q);
  if (q->gui) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ServeAllSent(*q);
  }
  std::lock_guard lock(q->mutex);
  return TakePosted(*q, hwndFilter, msgFilterFirst, msgFilterLast, (fl & PM_REMOVE) != 0, false,
                    pqmsg)
             ? TRUE
             : FALSE;
}

MRESULT WinDispatchMsg(HAB /*hab*/, PQMSG pqmsg) {
  if (pqmsg == nullptr || pqmsg->hwnd == NULLHANDLE) return nullptr;
  auto w = FindWindow(pqmsg->hwnd);
  if (!w || !IsOwnerThread(*w)) return nullptr;
  return CallWindowProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

namespace {

// How long one wait lasts before the thread serves its sent messages again.
constexpr ULONG kServeSliceMs = 10;

template <class Wait>
APIRET WaitServing(ULONG ulTimeout, Wait wait) {
  auto q = CurrentQueue();
  if (!q || ulTimeout == SEM_IMMEDIATE_RETURN) return wait(ulTimeout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeout);
  for (;;) {
    ServeAllSent(*q);
    ULONG slice = kServeSliceMs;
    if (ulTimeout != SEM_INDEFINITE_WAIT) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      slice = static_cast<ULONG>(std::clamp<long long>(left, 0, kServeSliceMs));
    }
    APIRET rc = wait(slice);
    if (rc != ERROR_TIMEOUT) return rc;
    if (ulTimeout != SEM_INDEFINITE_WAIT && std::chrono::steady_clock::now() >= deadline)
      return ERROR_TIMEOUT;
  }
}

}  // namespace

APIRET WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
  return WaitServing(ulTimeout, [hmtx](ULONG slice) { return DosRequestMutexSem(hmtx, slice); });
}

APIRET WinWaitEventSem(HEV hev, ULONG ulTimeout) {
  return WaitServing(ulTimeout, [hev](ULONG slice) { return DosWaitEventSem(hev, slice); });
}
