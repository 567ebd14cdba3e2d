// The parts of the union's daemon that both files of its requests call:
// its own threads, and a node resolved against the current table.
#include "fuse_daemon_parts.h"

#include <unistd.h>

#include <cerrno>

namespace zarvel::tvfs::fused {

// A thread entered: it leaves as it ends.
struct OwnThreads::Entered {
  std::shared_ptr<Ids> ids;
  pid_t tid = 0;
  ~Entered() {
    if (!tid) return;
    std::lock_guard lock(ids->mutex);
    ids->tids.erase(tid);
  }
};

void OwnThreads::EnterThisThread() {
  thread_local Entered entered;
  if (entered.tid) return;
  std::lock_guard lock(ids_->mutex);
  entered.ids = ids_;
  entered.tid = gettid();
  ids_->tids.insert(entered.tid);
}

bool OwnThreads::Holds(pid_t tid) {
  std::lock_guard lock(ids_->mutex);
  return ids_->tids.count(tid) != 0;
}

bool OwnRequest(fuse_req_t req) {
  Daemon &d = Of(req);
  d.threads_.EnterThisThread();
  return d.threads_.Holds(fuse_req_ctx(req)->pid);
}

int Find(fuse_req_t req, fuse_ino_t ino, std::string &rel, UnionOrigin &origin, struct stat &st,
         TablePtr *tableOut) {
  Daemon &d = Of(req);
  if (OwnRequest(req)) return ELOOP;
  if (!d.PathOf(ino, rel)) return ESTALE;
  std::shared_ptr<const UnionTable> table = d.Table();
  // A node looked up in another spelling acts on the directory the listing shows.
  if (!table->Resolve(d.beneathFd_, rel, origin, &rel)) return ENOENT;
  if (int err = UnionTable::StatError(d.beneathFd_, origin, st)) return err;
  st.st_ino = ino;
  if (tableOut) *tableOut = std::move(table);
  return 0;
}

}  // namespace zarvel::tvfs::fused
