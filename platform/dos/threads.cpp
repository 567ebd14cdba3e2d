// DosCreateThread and DosWaitThread on POSIX threads. A thread stays in the
// table until a DosWaitThread has seen it end; that wait also joins it.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "dos.h"
#include "thread_ids.h"

namespace zarvel::dos {

namespace {

struct ThreadRecord {
  pthread_t thread{};
  bool ended = false;
};

struct ThreadRegistry {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<TID, ThreadRecord> threads;
};

// Never destroyed: threads may still end while the process exits.
ThreadRegistry &Registry() {
  static auto *registry = new ThreadRegistry;
  return *registry;
}

struct StartBlock {
  TID tid;
  PFNTHREAD pfn;
  ULONG param;
};

void *ThreadMain(void *arg) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock *>(arg));
  AdoptThreadId(start->tid);
  start->pfn(start->param);
  ThreadRegistry &registry = Registry();
  {
    std::lock_guard lock(registry.mutex);
    registry.threads[start->tid].ended = true;
  }
  registry.ended.notify_all();
  return nullptr;
}

// The system's default stack unless the caller asks for more.
size_t StackSize(ULONG cbStack) {
  pthread_attr_t defaults;
  size_t size = 0;
  if (pthread_attr_init(&defaults) == 0) {
    pthread_attr_getstacksize(&defaults, &size);
    pthread_attr_destroy(&defaults);
  }
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  const size_t wanted = (static_cast<size_t>(cbStack) + page - 1) / page * page;
  return std::max({size, wanted, static_cast<size_t>(PTHREAD_STACK_MIN)});
}

// Takes an ended thread out of the table and joins it; unlocks the table.
APIRET Reap(ThreadRegistry &registry, std::unique_lock<std::mutex> &lock,
            std::map<TID, ThreadRecord>::iterator it, PTID ptid) {
  const TID tid = it->first;
  const pthread_t thread = it->second.thread;
  registry.threads.erase(it);
  lock.unlock();
  pthread_join(thread, nullptr);
  *ptid = tid;
  return NO_ERROR;
}

}  // namespace

}  // namespace zarvel::dos

using namespace zarvel::dos;

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack) {
  if (ptid == nullptr || pfn == nullptr) return ERROR_INVALID_PARAMETER;
  // Nothing here resumes a suspended thread, so only ready ones are made.
  if ((flag & ~static_cast<ULONG>(STACK_COMMITTED)) != CREATE_READY) return ERROR_INVALID_PARAMETER;
  DosQueryCurrentThreadId();  // the creator has its id before its first thread
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (pthread_attr_setstacksize(&attr, StackSize(cbStack)) != 0) {
    pthread_attr_destroy(&attr);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  auto *start = new StartBlock{ReserveThreadId(), pfn, param};
  const TID tid = start->tid;
  ThreadRegistry &registry = Registry();
  APIRET rc = NO_ERROR;
  {
    // The record exists before the thread can end and mark it.
    std::lock_guard lock(registry.mutex);
    ThreadRecord &record = registry.threads[tid];
    if (pthread_create(&record.thread, &attr, ThreadMain, start) != 0) {
      registry.threads.erase(tid);
      delete start;
      rc = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  pthread_attr_destroy(&attr);
  if (rc == NO_ERROR) *ptid = tid;
  return rc;
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
  if (ptid == nullptr || (option != DCWW_WAIT && option != DCWW_NOWAIT)) return ERROR_INVALID_PARAMETER;
  const TID me = DosQueryCurrentThreadId();
  const TID wanted = *ptid;
  if (wanted == me) return ERROR_INVALID_THREADID;
  ThreadRegistry &registry = Registry();
  std::unique_lock lock(registry.mutex);
  for (;;) {
    if (wanted != 0) {
      // Gone also when another waiter reaped it first.
      auto it = registry.threads.find(wanted);
      if (it == registry.threads.end()) return ERROR_INVALID_THREADID;
      if (it->second.ended) return Reap(registry, lock, it, ptid);
    } else {
      bool others = false;
      for (auto it = registry.threads.begin(); it != registry.threads.end(); ++it) {
        if (it->first == me) continue;
        if (it->second.ended) return Reap(registry, lock, it, ptid);
        others = true;
      }
      if (!others) return ERROR_INVALID_THREADID;
    }
    if (option == DCWW_NOWAIT) return ERROR_THREAD_NOT_TERMINATED;
    registry.ended.wait(lock);
  }
}
