// Event semaphores: a post count and a wake-up for every waiter. Names are
// kept within the process.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dos.h"
#include "handle_table.h"
#include "sem_name.h"
#include "wait_until.h"

namespace zarvel::dos {

namespace {

// Callers hold handles, which the registry's table turns into shared semaphore objects; named ones
// can also be reached through its name map. Create, open and close work under the registry's lock,
// while post, reset, wait and query take only the semaphore's own mutex. A close can therefore
// come between their lookup and their lock, so each checks `closed` once it holds the mutex. Where
// both locks are needed, the registry's is taken first.
struct EventSem {
  std::mutex mutex;
  std::condition_variable cv;
  ULONG postCount = 0;
  // Raised by every post, so that a waiter wakes even when a reset follows
  // the post before the waiter runs.
  unsigned long long posts = 0;
  // Threads now inside a wait; the last close is refused while there are any.
  ULONG waiters = 0;
  bool closed = false;

  // Guarded by the registry's lock.
  std::string name;
  // Starts at 1 because creating counts as the first open.
  ULONG opens = 1;
};

struct EventRegistry {
  std::mutex mutex;  // creating, opening and closing
  HandleTable<EventSem> table{HandleKind::Event};
  std::map<std::string, HEV> names;
};

// Never destroyed: timer and worker threads may still post while the
// process exits.
EventRegistry &Registry() {
  static auto *registry = new EventRegistry;
  return *registry;
}

}  // namespace

}  // namespace zarvel::dos

using namespace zarvel::dos;

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState) {
  if (phev == nullptr || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED)) != 0)
    return ERROR_INVALID_PARAMETER;
  std::string name;
  if (pszName != nullptr) {
    if (APIRET rc = CanonicalSemName(pszName, name); rc != NO_ERROR) return rc;
  }
  EventRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Checked under the same lock that adds the name below, so two creators cannot both get it.
  // Unnamed semaphores never clash.
  if (!name.empty() && registry.names.count(name) != 0) return ERROR_DUPLICATE_NAME;
  auto sem = std::make_shared<EventSem>();
  sem->postCount = fState ? 1 : 0;
  sem->name = name;
  const HEV hev = registry.table.Add(sem);
  if (!name.empty()) registry.names.emplace(name, hev);
  *phev = hev;
  return NO_ERROR;
}

// By name, or without a name by the handle in *phev.
APIRET DosOpenEventSem(PCSZ pszName, PHEV phev) {
  if (phev == nullptr) return ERROR_INVALID_PARAMETER;
  EventRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  HEV hev = *phev;
  if (pszName != nullptr) {
    std::string name;
    if (APIRET rc = CanonicalSemName(pszName, name); rc != NO_ERROR) return rc;
    auto it = registry.names.find(name);
    if (it == registry.names.end()) return ERROR_SEM_NOT_FOUND;
    hev = it->second;
  }
  auto sem = registry.table.Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  sem->opens++;
  *phev = hev;
  return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
  EventRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto sem = registry.table.Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  // Only the last close ends the semaphore; earlier ones just undo an open.
  if (sem->opens > 1) {
    sem->opens--;
    return NO_ERROR;
  }
  {
    // Testing for waiters and setting `closed` under one hold of the mutex leaves no gap for a new
    // wait to slip in. When busy, `opens` stays at 1 and the close can be tried again.
    std::lock_guard semLock(sem->mutex);
    if (sem->waiters > 0) return ERROR_SEM_BUSY;
    sem->closed = true;
  }
  // `sem` still holds the object, so its name can be read after the table has let it go.
  registry.table.Remove(hev);
  if (!sem->name.empty()) registry.names.erase(sem->name);
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
  auto sem = Registry().table.Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  bool wasPosted;
  {
    std::lock_guard lock(sem->mutex);
    if (sem->closed) return ERROR_INVALID_HANDLE;
    wasPosted = sem->postCount > 0;
    // Stops at the maximum, since wrapping to 0 would look like a reset. A post that returns
    // ERROR_ALREADY_POSTED has still been counted.
    if (sem->postCount != 0xFFFFFFFFUL) sem->postCount++;
    sem->posts++;
  }
  sem->cv.notify_all();
  return wasPosted ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
  auto sem = Registry().table.Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(sem->mutex);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  const ULONG count = sem->postCount;
  // The count is stored even when it is 0 and the call returns ERROR_ALREADY_RESET.
  if (pulPostCt != nullptr) *pulPostCt = count;
  if (count == 0) return ERROR_ALREADY_RESET;
  sem->postCount = 0;
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  auto sem = Registry().table.Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock lock(sem->mutex);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  // A wait does not use up the post: later waits pass as well until a reset.
  if (sem->postCount > 0) return NO_ERROR;
  // If `posts` is 7 here and a post and a reset both come before this thread runs, postCount is 0
  // again but `posts` is 8, and the wait succeeds.
  const unsigned long long postsBefore = sem->posts;
  sem->waiters++;
  const bool posted = WaitWithTimeout(sem->cv, lock, ulTimeout, [&] { return sem->posts != postsBefore; });
  sem->waiters--;
  return posted ? NO_ERROR : ERROR_TIMEOUT;
}

APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
  if (pulPostCt == nullptr) return ERROR_INVALID_PARAMETER;
  auto sem = Registry().table.Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(sem->mutex);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  *pulPostCt = sem->postCount;
  return NO_ERROR;
}
