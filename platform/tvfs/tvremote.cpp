// TVFS's remote-notification library: registrations of message queues are
// recorded and dropped; nothing is ever posted to them.
#include "tvremote.h"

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
