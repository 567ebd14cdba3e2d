// Mutex semaphores: ownership, nested requests and waiting live in the
// process; a name is also claimed system-wide, so that another process
// that creates it learns it is taken. A thread that ends while it owns a
// semaphore leaves it to the next requester, who hears that the owner died.
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dos.h"
#include "handle_table.h"
#include "name_lock.h"
#include "sem_name.h"
#include "wait_until.h"

namespace zarvel::dos {

namespace {

constexpr ULONG kMaxNesting = 0xFFFF;

struct MutexSem {
  std::mutex mutex;
  std::condition_variable released;
  TID owner = 0;
  ULONG requests = 0;
  ULONG waiters = 0;
  bool closed = false;
  bool ownerDied = false;  // the owner ended without releasing it

  // Guarded by the registry's lock.
  std::string name;
  ULONG opens = 1;
  // Held for a name this process created; empty for an unnamed semaphore
  // and for a name that another process holds and this one opened.
  std::unique_ptr<NameLock> nameLock;
};

struct MutexRegistry {
  std::mutex mutex;  // creating, opening and closing
  HandleTable<MutexSem> table{HandleKind::Mutex};
  std::map<std::string, HMTX> names;
};

// Never destroyed, like the event registry.
MutexRegistry &Registry() {
  static auto *registry = new MutexRegistry;
  return *registry;
}

HMTX Register(MutexRegistry &registry, std::shared_ptr<MutexSem> sem) {
  const std::string name = sem->name;
  const HMTX hmtx = registry.table.Add(std::move(sem));
  if (!name.empty()) registry.names.emplace(name, hmtx);
  return hmtx;
}

// The semaphores a thread has owned. When the thread ends, each one it still
// owns is given up and marked, so that a waiter is not left waiting for ever.
class OwnedByThread {
 public:
  ~OwnedByThread() {
    for (auto &weak : owned_) {
      auto sem = weak.lock();
      if (!sem) continue;
      {
        std::lock_guard lock(sem->mutex);
        if (sem->owner != tid_ || sem->closed) continue;
        sem->owner = 0;
        sem->requests = 0;
        sem->ownerDied = true;
      }
      sem->released.notify_all();
    }
  }

  // Called by the thread that has just become the owner.
  void Note(const std::shared_ptr<MutexSem> &sem, TID tid) {
    tid_ = tid;
    std::erase_if(owned_, [](const std::weak_ptr<MutexSem> &w) { return w.expired(); });
    for (auto &weak : owned_)
      if (weak.lock() == sem) return;
    owned_.push_back(sem);
  }

 private:
  TID tid_ = 0;
  std::vector<std::weak_ptr<MutexSem>> owned_;
};

thread_local OwnedByThread t_owned;

}  // namespace

}  // namespace zarvel::dos

using namespace zarvel::dos;

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState) {
  if (phmtx == nullptr || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED)) != 0)
    return ERROR_INVALID_PARAMETER;
  auto sem = std::make_shared<MutexSem>();
  if (pszName != nullptr) {
    if (APIRET rc = CanonicalSemName(pszName, sem->name); rc != NO_ERROR) return rc;
  }
  MutexRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (!sem->name.empty()) {
    if (registry.names.count(sem->name) != 0) return ERROR_DUPLICATE_NAME;
    if (APIRET rc = NameLock::Claim(sem->name, sem->nameLock); rc != NO_ERROR) return rc;
  }
  if (fState) {
    sem->owner = DosQueryCurrentThreadId();
    sem->requests = 1;
    t_owned.Note(sem, sem->owner);
  }
  *phmtx = Register(registry, std::move(sem));
  return NO_ERROR;
}

// By name, or without a name by the handle in *phmtx. A name held by
// another process opens a semaphore of this process under that name.
APIRET DosOpenMutexSem(PCSZ pszName, PHMTX phmtx) {
  if (phmtx == nullptr) return ERROR_INVALID_PARAMETER;
  MutexRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  HMTX hmtx = *phmtx;
  if (pszName != nullptr) {
    std::string name;
    if (APIRET rc = CanonicalSemName(pszName, name); rc != NO_ERROR) return rc;
    auto it = registry.names.find(name);
    if (it == registry.names.end()) {
      if (APIRET rc = NameLock::Probe(name); rc != NO_ERROR) return rc;
      auto sem = std::make_shared<MutexSem>();
      sem->name = name;
      *phmtx = Register(registry, std::move(sem));
      return NO_ERROR;
    }
    hmtx = it->second;
  }
  auto sem = registry.table.Find(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  sem->opens++;
  *phmtx = hmtx;
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
  MutexRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto sem = registry.table.Find(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  if (sem->opens > 1) {
    sem->opens--;
    return NO_ERROR;
  }
  {
    std::lock_guard semLock(sem->mutex);
    if (sem->owner != 0 || sem->waiters > 0) return ERROR_SEM_BUSY;
    sem->closed = true;
  }
  registry.table.Remove(hmtx);
  if (!sem->name.empty()) registry.names.erase(sem->name);
  sem->nameLock.reset();
  return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
  auto sem = Registry().table.Find(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  const TID me = DosQueryCurrentThreadId();
  std::unique_lock lock(sem->mutex);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  if (sem->owner == me) {
    if (sem->requests >= kMaxNesting) return ERROR_TOO_MANY_SEM_REQUESTS;
    sem->requests++;
    return NO_ERROR;
  }
  sem->waiters++;
  const bool free =
      WaitWithTimeout(sem->released, lock, ulTimeout, [&] { return sem->owner == 0 || sem->closed; });
  sem->waiters--;
  if (sem->closed) return ERROR_INVALID_HANDLE;
  if (!free) return ERROR_TIMEOUT;
  sem->owner = me;
  sem->requests = 1;
  t_owned.Note(sem, me);
  if (sem->ownerDied) {
    sem->ownerDied = false;
    return ERROR_SEM_OWNER_DIED;  // owned all the same
  }
  return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
  auto sem = Registry().table.Find(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  const TID me = DosQueryCurrentThreadId();
  {
    std::lock_guard lock(sem->mutex);
    if (sem->closed) return ERROR_INVALID_HANDLE;
    if (sem->owner != me) return ERROR_NOT_OWNER;
    if (--sem->requests > 0) return NO_ERROR;
    sem->owner = 0;
  }
  sem->released.notify_all();
  return NO_ERROR;
}

// Unowned: pid, tid and count are 0.
APIRET DosQueryMutexSem(HMTX hmtx, PID *ppid, TID *ptid, PULONG pulCount) {
  if (ppid == nullptr || ptid == nullptr || pulCount == nullptr) return ERROR_INVALID_PARAMETER;
  auto sem = Registry().table.Find(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(sem->mutex);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  *ppid = sem->owner != 0 ? static_cast<PID>(getpid()) : 0;
  *ptid = sem->owner;
  *pulCount = sem->requests;
  return NO_ERROR;
}
