// Hands out thread ids and answers DosQueryCurrentThreadId.
#include <atomic>

#include "thread_ids.h"

namespace zarvel::dos {

namespace {

std::atomic<TID> lastId{0};
thread_local TID currentId = 0;

}  // namespace

TID ReserveThreadId() {
  TID tid;
  do tid = lastId.fetch_add(1, std::memory_order_relaxed) + 1;
  while (tid == 0);  // after a wrap-around; 0 means "no thread"
  return tid;
}

void AdoptThreadId(TID tid) { currentId = tid; }

}  // namespace zarvel::dos

TID DosQueryCurrentThreadId(void) {
  using namespace zarvel::dos;
  if (currentId == 0) currentId = ReserveThreadId();
  return currentId;
}
