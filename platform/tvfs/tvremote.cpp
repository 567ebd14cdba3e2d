// TVFS's remote-notification library: registrations of message queues are
// recorded and dropped; nothing is ever posted to them.
#include "tvremote.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Registry {
  std::mutex mutex;
  std::map<HMQ, std::string> queues;
};

Registry &Queues() {
  static Registry *registry = new Registry;  // lives until the process ends
  return *registry;
}

}  // namespace

USHORT TVREMOTE_ADD(HMQ hmq, PCSZ pszName) {
  Registry &r = Queues();
  std::lock_guard lock(r.mutex);
  r.queues[hmq] = pszName ? pszName : "";
  return 0;
}

USHORT TVREMOTE_DELETE(HMQ hmq) {
  Registry &r = Queues();
  std::lock_guard lock(r.mutex);
  r.queues.erase(hmq);
  return 0;
}

USHORT TVREMOTE_UNBLOCK(ULONG /*ulId*/) { return 0; }

BOOL TvremoteQueryRegistration(HMQ hmq, PCHAR pszName, ULONG cb) {
  Registry &r = Queues();
  std::lock_guard lock(r.mutex);
  auto it = r.queues.find(hmq);
  if (it == r.queues.end()) return FALSE;
  if (pszName != nullptr && cb > 0) {
    size_t n = std::min<size_t>(it->second.size(), cb - 1);
    it->second.copy(pszName, n);
    pszName[n] = '\0';
  }
  return TRUE;
}
