// tvfsd: a TVFS drive as a union on the libfuse 3 low-level interface,
// writing only through links made writable (-w, -rw). Requests are served
// by several workers. Nodes are the daemon's own, keyed by path; every request
// resolves its path against the current table, which a reload replaces as
// a whole, so that each request sees one table. Here: the mount, the
// tools' requests and the reloads; the requests of the file system are
// served in fuse_ops_tree.cpp and fuse_ops_files.cpp.
#include "fuse_daemon.h"

// First: it chooses the libfuse interface.
#include "fuse_daemon_parts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dos/mounts.h"
#include "dos/tvfsdrive.h"
#include "dos/zarvel_home.h"
#include "fuse_control.h"
#include "fuse_deadline.h"
#include "fuse_kept.h"
#include "fuse_table.h"
#include "fuse_wire.h"
#include "tvstate.h"
#include "tvstore.h"

namespace zarvel::tvfs {

namespace {

using namespace fused;

void OpInit(void *userdata, fuse_conn_info *conn) {
  if (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) {
    conn->want |= FUSE_CAP_NO_OPENDIR_SUPPORT;
    static_cast<Daemon *>(userdata)->kernelOpensDirs_ = true;
  }
  if (conn->capable & FUSE_CAP_CACHE_SYMLINKS) conn->want |= FUSE_CAP_CACHE_SYMLINKS;
  if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops {};
  ops.init = OpInit;
  AddTreeOperations(ops);
  AddFileOperations(ops);
  return ops;
}

// Reads the state, swaps in its table and invalidates exactly the names
// that show something else now. With `told`, only directories `told`
// changed: just their journals are read and just they are computed anew,
// the table sharing the others. False when the state cannot be read (a
// journal damaged too): the union then stays as it was.
bool Reload(Daemon &d, const std::set<std::string> *told = nullptr) {
  DriveState state;
  std::set<std::string> rels;
  if (told) {
    rels = UnionTable::Affected(*told);
    DriveStore store;
    if (!store.Open(d.letter_)) return false;
    for (const std::string &rel : rels)
      if (!store.LoadDir(rel)) return false;
    state = std::move(store.state);
  } else if (!LoadDriveState(d.letter_, state)) {
    return false;
  }
  std::shared_ptr<const UnionTable> before, next;
  do {
    uint64_t generation = d.Generation();
    std::shared_ptr<const UnionTable> now = d.Table();
    next = std::make_shared<const UnionTable>(told ? now->WithDirectories(d.beneathFd_, state, rels)
                                                   : UnionTable::Build(d.beneathFd_, state, now.get()));
    if (d.SwapIfCurrent(next, generation, before)) break;
  } while (true);
  std::vector<std::pair<std::string, std::string>> changes =
      UnionTable::Changes(*before, *next, told ? &rels : nullptr);
  // The nodes the kernel holds, before any is renumbered (a directory that
  // changes renumbers everything below it).
  std::vector<std::pair<fuse_ino_t, fuse_ino_t>> nodes;  // parent's, the name's
  for (const auto &[parent, name] : changes)
    nodes.emplace_back(d.KnownNode(parent), d.KnownNode(parent.empty() ? name : parent + "/" + name));
  // Names inside a directory before the directory's own name: telling the
  // kernel of a directory first drops what it held below it unseen.
  std::vector<size_t> order(changes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto depth = [](const std::string &rel) { return rel.empty() ? 0 : 1 + std::count(rel.begin(), rel.end(), '/'); };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return depth(changes[a].first) > depth(changes[b].first); });
  std::string lastParent = "\x01";
  for (size_t i : order) {
    const auto &[parent, name] = changes[i];
    std::string rel = parent.empty() ? name : parent + "/" + name;
    auto [pino, child] = nodes[i];
    d.Renumber(rel);
    if (!pino) continue;  // never looked up: the kernel holds nothing of it
    // A name that went is told as a removal: the kernel takes what it
    // held of it as removed (a watch on it is told so). For a name that
    // came it has no such call.
    UnionOrigin still;
    if (!child || next->Resolve(d.beneathFd_, rel, still) ||
        fuse_lowlevel_notify_delete(d.session_, pino, child, name.c_str(), name.size()) != 0)
      fuse_lowlevel_notify_inval_entry(d.session_, pino, name.c_str(), name.size());
    if (parent != lastParent) {
      // The cached listing of the directory goes too.
      fuse_lowlevel_notify_inval_inode(d.session_, pino, 0, 0);
      lastParent = parent;
    }
  }
  return true;
}

// Watches the drive's state files: its drive file and its journals. A
// change the tools make is told over the socket; this is the backstop for
// one that is not.
class StateWatch {
 public:
  explicit StateWatch(char letter)
      : stateName_(dos::TvfsStateFile(letter).filename().string()),
        dirsName_(JournalDir(dos::TvfsStateFile(letter)).filename().string()),
        fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) return;
    top_ = inotify_add_watch(fd_, dos::TvfsDir().c_str(), kEvents | IN_ONLYDIR);
    WatchJournals(letter);
  }
  ~StateWatch() {
    if (fd_ >= 0) close(fd_);
  }
  int Fd() const { return fd_; }

  // Reads what is pending into what changed: the names of the journals
  // written, or `all` when the drive file or the journal directory itself
  // changed, or when events were lost.
  void Collect(char letter, bool &all, std::set<std::string> &journals) {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char *at = buf; at < buf + n;) {
        auto *e = reinterpret_cast<inotify_event *>(at);
        std::string name = e->len ? e->name : "";
        if (e->mask & IN_Q_OVERFLOW) {
          all = true;
        } else if (e->wd == journals_ && e->wd >= 0) {
          if (IsJournalName(name)) journals.insert(name);
          else if (name.empty()) all = true;  // the directory itself
        } else if (e->wd == top_ && (name == stateName_ || name == dirsName_)) {
          all = true;
          if (name == dirsName_) WatchJournals(letter);
        }
        at += sizeof(inotify_event) + e->len;
      }
    }
  }

 private:
  static constexpr uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY;
  void WatchJournals(char letter) {
    journals_ = inotify_add_watch(fd_, JournalDir(dos::TvfsStateFile(letter)).c_str(), kEvents | IN_ONLYDIR);
  }
  std::string stateName_, dirsName_;
  int fd_;
  int top_ = -1, journals_ = -1;
};

// How long a change seen only in the state files waits for the tools'
// message, which shows it anyway.
constexpr int kBackstopMs = 300;

// Where file systems are mounted now.
std::set<std::string> MountPoints() {
  std::set<std::string> out;
  for (const dos::MountInfo &m : dos::MountTable()) out.insert(m.mountPoint.string());
  return out;
}

// Serves the tools' requests until `stop` is readable. Ends the session
// when told to exit. A medium that leaves (a simulated slot changes, the
// mount table changes) shows at once: the union is shown anew. So does a
// change of the drive's state that no message tells, a moment later.
void Serve(Daemon &d, int listenFd, int stopFd) {
  EnterThisThread();
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0)
    inotify_add_watch(watch, (dos::ZarvelHome() / "slots").c_str(),
                      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
  int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  std::set<std::string> mountPoints = MountPoints();
  StateWatch stateWatch(d.letter_);
  // What changed in the state files that no message told yet.
  bool pendingAll = false;
  std::set<std::string> pendingJournals;
  bool statePending = false;
  for (;;) {
    pollfd p[5] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {watch, POLLIN, 0}, {mounts, POLLPRI, 0},
                   {stateWatch.Fd(), POLLIN, 0}};
    int ready = poll(p, 5, statePending ? kBackstopMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (p[4].revents & POLLIN) {
      stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
      statePending = pendingAll || !pendingJournals.empty();
    }
    bool again = false;
    if (ready == 0 && statePending) {
      statePending = false;
      again = true;
    }
    if (p[2].revents & POLLIN) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {}
      again = true;
    }
    if (p[3].revents & (POLLPRI | POLLERR)) {
      // Read to the end, so that the next change is reported again.
      char buf[4096];
      lseek(mounts, 0, SEEK_SET);
      while (read(mounts, buf, sizeof buf) > 0) {}
      // Only a mount at or above a link's source changes what it brings;
      // the other mounts of the machine come and go without a reload.
      std::set<std::string> now = MountPoints(), moved;
      std::set_symmetric_difference(mountPoints.begin(), mountPoints.end(), now.begin(), now.end(),
                                    std::inserter(moved, moved.end()));
      mountPoints = std::move(now);
      if (d.Table()->SourceBelowAny(moved)) again = true;
    }
    if (again) {
      stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
      pendingAll = false;
      pendingJournals.clear();
      statePending = false;
      Reload(d);
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    std::set<std::string> told;
    if (PeerUid(fd) != static_cast<long>(getuid()) && PeerUid(fd) != 0) {
      close(fd);
      continue;
    }
    if (!ReceiveText(fd, request, 5000)) {
      close(fd);
      continue;
    }
    if (request == "root") {
      int root = openat(d.beneathFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      SendText(fd, root >= 0 ? "ok" : "no", root);
      if (root >= 0) close(root);
    } else if (bool all = false; ParseReloadRequest(request, all, told)) {
      // Whatever the state files showed so far of what this reload reads,
      // it reads; the rest waits for the backstop.
      stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
      bool ok = Reload(d, all ? nullptr : &told);
      if (ok && all) {
        pendingAll = false;
        pendingJournals.clear();
      } else if (ok) {
        for (const std::string &rel : UnionTable::Affected(told)) pendingJournals.erase(JournalName(rel));
      }
      statePending = pendingAll || !pendingJournals.empty();
      SendText(fd, ok ? "ok" : "no");
    } else if (std::string rel, name; ParseShowsRequest(request, rel, name)) {
      SendText(fd, d.Table()->BringsName(rel, name) ? "yes" : "no");
    } else if (request == "nodes") {
      SendText(fd, "ok " + std::to_string(d.NodeCount()));
    } else if (request == "exit") {
      // The socket goes before the answer, so that a daemon started next
      // for the drive keeps its own.
      unlink(UnionSocketPath(d.letter_).c_str());
      d.exitRequested_ = true;
      fuse_session_exit(d.session_);
      // The loop ends when the kernel lets go of the detached union.
      DetachUnion(d.letter_);
      SendText(fd, "ok");
      close(fd);
      break;
    } else {
      SendText(fd, "no");
    }
    close(fd);
  }
  if (watch >= 0) close(watch);
  if (mounts >= 0) close(mounts);
}

void Ready(int readyFd, bool ok) {
  if (readyFd < 0) return;
  if (ok) (void)!write(readyFd, "1", 1);
  close(readyFd);
}

}  // namespace

int RunUnionDaemon(char letter, int readyFd) {
  std::string root = dos::TvfsRoot(letter).string();
  // Opened before the mount: the user's own entries and the directories
  // the tools make stay reachable beneath the union.
  int beneathFd = root.empty() ? -1 : open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (beneathFd < 0) {
    Ready(readyFd, false);
    return 1;
  }
  Daemon d(letter, beneathFd);
  // The threads that call sources are the daemon's own too.
  SetSourceWorkerStart(EnterThisThread);
  DriveState state;
  if (LoadDriveState(letter, state))
    d.SetTable(std::make_shared<const UnionTable>(UnionTable::Build(beneathFd, state)));

  std::string fsname = "fsname=tvfs-" + std::string(1, letter);
  std::string options = "auto_unmount,default_permissions,nosuid,nodev,subtype=zarvel," + fsname;
  const char *argv[] = {"tvfsd", "-o", options.c_str(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
  fuse_lowlevel_ops ops = Operations();
  d.session_ = fuse_session_new(&args, &ops, sizeof ops, &d);
  fuse_opt_free_args(&args);  // what parsing the options added
  int listenFd = d.session_ ? ListenUnix(UnionSocketPath(letter)) : -1;
  if (listenFd < 0 || fuse_session_mount(d.session_, root.c_str()) != 0) {
    if (listenFd >= 0) {
      close(listenFd);
      unlink(UnionSocketPath(letter).c_str());
    }
    if (d.session_) fuse_session_destroy(d.session_);
    close(beneathFd);
    Ready(readyFd, false);
    return 1;
  }
  fuse_set_signal_handlers(d.session_);

  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) stop[0] = stop[1] = -1;
  std::thread control([&] { Serve(d, listenFd, stop[0]); });
  Ready(readyFd, true);

  // Several workers: requests of different readers are served side by
  // side, and one that the daemon's own work causes is answered (ELOOP) by
  // another worker while the first waits for it.
  fuse_loop_config *loop = fuse_loop_cfg_create();
  // No more workers than may stay idle: a worker never ends, so the
  // thread ids entered above stay the daemon's.
  fuse_loop_cfg_set_max_threads(loop, 16);
  fuse_loop_cfg_set_idle_threads(loop, 16);
  fuse_session_loop_mt(d.session_, loop);
  fuse_loop_cfg_destroy(loop);

  if (stop[1] >= 0) (void)!write(stop[1], "x", 1);
  control.join();
  close(listenFd);
  // Unless an exit request removed it already, the socket is this daemon's.
  if (!d.exitRequested_) unlink(UnionSocketPath(letter).c_str());
  fuse_remove_signal_handlers(d.session_);
  fuse_session_unmount(d.session_);
  fuse_session_destroy(d.session_);
  if (stop[0] >= 0) close(stop[0]);
  if (stop[1] >= 0) close(stop[1]);
  close(beneathFd);
  return 0;
}

}  // namespace zarvel::tvfs
