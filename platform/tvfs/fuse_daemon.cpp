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
#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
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
  // After the swap and before the kernel is told: a listing read from the
  // table before the swap and kept by the kernel after what follows is
  // then older than its directory.
  for (size_t i = 0; i < changes.size(); ++i)
    if (i == 0 || changes[i].first != changes[i - 1].first) d.ShownAnew(changes[i].first);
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

// Reloads, on a thread of their own, so that the thread answering the
// tools never waits for a source: the tools are answered from the table
// as it is while a reload reads the sources. Reloads asked for while one
// runs are done together, in one reload after it.
class Reloader {
 public:
  explicit Reloader(Daemon &d) : d_(d) {
    if (pipe2(done_, O_CLOEXEC | O_NONBLOCK) != 0) done_[0] = done_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~Reloader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    for (int fd : done_)
      if (fd >= 0) close(fd);
  }
  // Asks for a reload of the directories `told` changed (nullptr: the
  // whole state); its number.
  uint64_t Ask(const std::set<std::string> *told) {
    std::lock_guard lock(mutex_);
    if (!told) all_ = true;
    else dirs_.insert(told->begin(), told->end());
    cv_.notify_all();
    return ++asked_;
  }
  // Readable when a reload is done.
  int DoneFd() const { return done_[0]; }
  // The reloads done since asked: each the number of the last request it
  // covered, and whether it could read the state.
  std::vector<std::pair<uint64_t, bool>> TakeDone() {
    char buf[64];
    while (done_[0] >= 0 && read(done_[0], buf, sizeof buf) > 0) {}
    std::lock_guard lock(mutex_);
    return std::exchange(done_list_, {});
  }

 private:
  void Run() {
    d_.threads_.EnterThisThread();
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || asked_ > covered_; });
      if (stop_) return;
      bool all = std::exchange(all_, false);
      std::set<std::string> dirs = std::exchange(dirs_, {});
      uint64_t upTo = asked_;
      lock.unlock();
      bool ok = Reload(d_, all ? nullptr : &dirs);
      lock.lock();
      covered_ = upTo;
      done_list_.emplace_back(upTo, ok);
      if (done_[1] >= 0) (void)!write(done_[1], "x", 1);
    }
  }

  Daemon &d_;
  int done_[2];
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool all_ = false;
  std::set<std::string> dirs_;
  uint64_t asked_ = 0, covered_ = 0;
  std::vector<std::pair<uint64_t, bool>> done_list_;
  std::thread thread_;
};

// Whether the daemon writes a debug log (on its standard error).
bool gDebug = false;

// Written to by a source worker when a device that failed answers again:
// the union is shown anew, and what the kernel kept while it failed goes.
std::atomic<int> gRecoveredFd {-1};
void SourceAnswersAgain() {
  int fd = gRecoveredFd.load();
  if (fd >= 0) (void)!write(fd, "x", 1);
}

// A connection of a tool: its request is read when it comes, and the
// answer sent when it is known; none is waited for inline.
struct Connection {
  int fd = -1;
  std::chrono::steady_clock::time_point until;  // given up when no request came by then
  uint64_t reload = 0;                           // the reload it waits for; 0: none
  std::set<std::string> told;                    // of that reload: its directories (all when empty)
  bool all = false;
};

// How long the daemon is quiet before memory it freed goes back, at most.
constexpr int kTrimMs = 1000;

// How long a connection may take to send its request.
constexpr auto kRequestTime = std::chrono::seconds(5);
// Connections open at once; past this the oldest waiting for its
// request goes.
constexpr size_t kMaxConnections = 64;

// Serves the tools' requests until `stop` is readable. Ends the session
// when told to exit. A medium that leaves (a simulated slot changes, the
// mount table changes) shows at once: the union is shown anew. So does a
// change of the drive's state that no message tells, a moment later.
void Serve(Daemon &d, int listenFd, int stopFd) {
  d.threads_.EnterThisThread();
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0)
    inotify_add_watch(watch, (dos::ZarvelHome() / "slots").c_str(),
                      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
  int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  std::set<std::string> mountPoints = MountPoints();
  StateWatch stateWatch(d.letter_);
  int recovered[2];
  if (pipe2(recovered, O_CLOEXEC | O_NONBLOCK) != 0) recovered[0] = recovered[1] = -1;
  gRecoveredFd = recovered[1];
  SetSourceRecovered(SourceAnswersAgain);
  Reloader reloader(d);
  std::vector<Connection> connections;
  // What changed in the state files that no message told yet.
  bool pendingAll = false;
  std::set<std::string> pendingJournals;
  bool statePending = false;
  auto dropConnection = [&](size_t i) {
    close(connections[i].fd);
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
  };
  bool exiting = false;
  bool trimPending = false, reloaded = false;
  while (!exiting) {
    constexpr size_t kFixed = 7;
    std::vector<pollfd> p = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {watch, POLLIN, 0},
                             {mounts, POLLPRI, 0},  {stateWatch.Fd(), POLLIN, 0},
                             {reloader.DoneFd(), POLLIN, 0}, {recovered[0], POLLIN, 0}};
    auto now = std::chrono::steady_clock::now();
    int timeout = statePending ? kBackstopMs : -1;
    // Memory freed (nodes forgotten, a table replaced) goes back to the
    // system once things are quiet a moment.
    if (d.TakeFreed() > 0 || reloaded) trimPending = true;
    reloaded = false;
    // Nodes are forgotten on other threads: looked at again after a while
    // when nothing else wakes this one.
    if (timeout < 0 || timeout > kTrimMs) timeout = kTrimMs;
    for (const Connection &c : connections) {
      p.push_back({c.fd, static_cast<short>(c.reload ? 0 : POLLIN), 0});
      if (c.reload) continue;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(c.until - now).count()) + 1;
      left = std::max(left, 0);
      if (timeout < 0 || left < timeout) timeout = left;
    }
    int ready = poll(p.data(), p.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 && trimPending) {
      malloc_trim(0);
      trimPending = false;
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
    if (p[6].revents & POLLIN) {
      char buf[64];
      while (read(recovered[0], buf, sizeof buf) > 0) {}
      again = true;
    }
    if (p[3].revents & (POLLPRI | POLLERR)) {
      // Read to the end, so that the next change is reported again.
      char buf[4096];
      lseek(mounts, 0, SEEK_SET);
      while (read(mounts, buf, sizeof buf) > 0) {}
      ForgetSourceDevices();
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
      reloader.Ask(nullptr);
    }
    // The requests that came, each answered at once but a reload's.
    for (size_t k = kFixed, i = 0; k < p.size(); ++k) {
      Connection &c = connections[i];
      if (c.reload) {
        ++i;
        continue;
      }
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (std::chrono::steady_clock::now() >= c.until) dropConnection(i);
        else ++i;
        continue;
      }
      std::string request;
      if (!(p[k].revents & POLLIN) || !ReceiveText(c.fd, request, 0)) {
        dropConnection(i);
        continue;
      }
      if (gDebug) std::fprintf(stderr, "tvfsd %c: tools ask: %.200s\n", d.letter_, request.c_str());
      std::set<std::string> told;
      if (request == "root") {
        int root = openat(d.beneathFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        SendText(c.fd, root >= 0 ? "ok" : "no", root);
        if (root >= 0) close(root);
      } else if (bool all = false; ParseReloadRequest(request, all, told)) {
        // Whatever the state files showed so far of what this reload
        // reads, it reads; the rest waits for the backstop.
        stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
        if (all) {
          pendingAll = false;
          pendingJournals.clear();
        } else {
          for (const std::string &rel : UnionTable::Affected(told)) pendingJournals.erase(JournalName(rel));
        }
        statePending = pendingAll || !pendingJournals.empty();
        c.all = all;
        c.told = told;
        c.reload = reloader.Ask(all ? nullptr : &told);
        ++i;
        continue;
      } else if (std::string rel, name; ParseShowsRequest(request, rel, name)) {
        SendText(c.fd, d.Table()->BringsName(rel, name) ? "yes" : "no");
      } else if (request == "nodes") {
        SendText(c.fd, "ok " + std::to_string(d.NodeCount()));
      } else if (request == "listings") {
        SendText(c.fd, "ok " + std::to_string(d.listings_.Count()));
      } else if (request == "exit") {
        // The socket goes before the answer, so that a daemon started
        // next for the drive keeps its own.
        unlink(UnionSocketPath(d.letter_).c_str());
        d.exitRequested_ = true;
        fuse_session_exit(d.session_);
        // The loop ends when the kernel lets go of the detached union.
        DetachUnion(d.letter_);
        SendText(c.fd, "ok");
        exiting = true;
      } else {
        SendText(c.fd, "no");
      }
      dropConnection(i);
      if (exiting) break;
    }
    // The connections whose reload is done (after the requests: they
    // are matched to the poll by position).
    if (p[5].revents & POLLIN) {
      for (const auto &[upTo, ok] : reloader.TakeDone()) {
        reloaded = true;
        for (size_t i = 0; i < connections.size();) {
          Connection &c = connections[i];
          if (!c.reload || c.reload > upTo) {
            ++i;
            continue;
          }
          if (!ok) {
            // What it asked for is read again with the next change.
            if (c.all) pendingAll = true;
            for (const std::string &rel : c.told) pendingJournals.insert(JournalName(rel));
            statePending = true;
          }
          SendText(c.fd, ok ? "ok" : "no");
          dropConnection(i);
        }
      }
    }
    if (exiting || !(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    if (PeerUid(fd) != static_cast<long>(getuid()) && PeerUid(fd) != 0) {
      close(fd);
      continue;
    }
    if (connections.size() >= kMaxConnections) {
      auto idle = std::find_if(connections.begin(), connections.end(), [](const Connection &c) { return !c.reload; });
      if (idle == connections.end()) {
        close(fd);
        continue;
      }
      dropConnection(static_cast<size_t>(idle - connections.begin()));
    }
    connections.push_back({fd, std::chrono::steady_clock::now() + kRequestTime});
  }
  for (const Connection &c : connections) close(c.fd);
  SetSourceRecovered(nullptr);
  gRecoveredFd = -1;
  for (int fd : recovered)
    if (fd >= 0) close(fd);
  if (watch >= 0) close(watch);
  if (mounts >= 0) close(mounts);
}

// The daemon whose threads a source's worker joins as it starts: the
// workers are told no more than that they start. Set while it runs.
std::mutex gRunningMutex;
Daemon *gRunning = nullptr;

void SourceWorkerStarts() {
  std::lock_guard lock(gRunningMutex);
  if (gRunning) gRunning->threads_.EnterThisThread();
}

// Makes a daemon the running one for as long as this lives.
class Running {
 public:
  explicit Running(Daemon &d) {
    std::lock_guard lock(gRunningMutex);
    gRunning = &d;
  }
  ~Running() {
    std::lock_guard lock(gRunningMutex);
    gRunning = nullptr;
  }
  Running(const Running &) = delete;
  Running &operator=(const Running &) = delete;
};

// Tells whoever started the daemon that the union is mounted, or why it
// is not (then also to the system log).
void Ready(int readyFd, char letter, const std::string &failure = {}) {
  if (!failure.empty()) syslog(LOG_ERR, "drive %c: no union: %s", letter, failure.c_str());
  if (readyFd < 0) return;
  std::string answer = failure.empty() ? std::string("1") : "0" + failure;
  (void)!write(readyFd, answer.data(), std::min<size_t>(answer.size(), 500));
  close(readyFd);
}

// Why a union cannot be mounted over `root`, as far as can be told: the
// FUSE device, then the mount itself.
std::string WhyNoMount(const std::string &root, int mountErrno) {
  std::string why = "cannot mount FUSE over " + root;
  if (mountErrno) why += std::string(": ") + std::strerror(mountErrno);
  int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse >= 0) close(fuse);
  else if (getuid() == 0) why += std::string("; /dev/fuse: ") + std::strerror(errno);
  if (getuid() != 0) why += " (mounted through fusermount3, of the fuse3 package)";
  return why;
}

// With ZARVEL_TVFS_DEBUG naming a file, the daemon appends to it every
// request of the file system and its answer, and the tools' requests.
bool DebugTo(char letter) {
  const char *file = getenv("ZARVEL_TVFS_DEBUG");
  if (!file || !*file) return false;
  int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    syslog(LOG_WARNING, "drive %c: cannot write the debug log %s: %m", letter, file);
    return false;
  }
  dup2(fd, STDERR_FILENO);
  close(fd);
  return true;
}

}  // namespace

int RunUnionDaemon(char letter, int readyFd) {
  std::string root = dos::TvfsRoot(letter).string();
  // Opened before the mount: the user's own entries and the directories
  // the tools make stay reachable beneath the union.
  openlog("tvfsd", LOG_PID, LOG_DAEMON);
  // Few heaps for the many threads: what one thread frees is found again
  // by the others, and given back, instead of lying in a heap of its own.
  mallopt(M_ARENA_MAX, 2);
  gDebug = DebugTo(letter);
  int beneathFd = root.empty() ? -1 : open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (beneathFd < 0) {
    Ready(readyFd, letter, "cannot open " + (root.empty() ? std::string("the drive's root") : root) + ": " +
                               std::strerror(errno));
    return 1;
  }
  Daemon d(letter, beneathFd);
  // The threads that call sources are the daemon's own too.
  Running running(d);
  SetSourceWorkerStart(SourceWorkerStarts);
  DriveState state;
  if (LoadDriveState(letter, state))
    d.SetTable(std::make_shared<const UnionTable>(UnionTable::Build(beneathFd, state)));

  std::string fsname = "fsname=tvfs-" + std::string(1, letter);
  std::string options = "auto_unmount,default_permissions,nosuid,nodev,subtype=zarvel," + fsname;
  if (gDebug) options += ",debug";
  const char *argv[] = {"tvfsd", "-o", options.c_str(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
  fuse_lowlevel_ops ops = Operations();
  d.session_ = fuse_session_new(&args, &ops, sizeof ops, &d);
  fuse_opt_free_args(&args);  // what parsing the options added
  int listenFd = d.session_ ? ListenUnix(UnionSocketPath(letter)) : -1;
  std::string failure;
  if (!d.session_) failure = "the FUSE session cannot be made";
  else if (listenFd < 0) failure = "cannot listen on " + UnionSocketPath(letter) + ": " + std::strerror(errno);
  errno = 0;
  if (failure.empty() && fuse_session_mount(d.session_, root.c_str()) != 0) failure = WhyNoMount(root, errno);
  if (!failure.empty()) {
    if (listenFd >= 0) {
      close(listenFd);
      unlink(UnionSocketPath(letter).c_str());
    }
    if (d.session_) fuse_session_destroy(d.session_);
    close(beneathFd);
    Ready(readyFd, letter, failure);
    return 1;
  }
  fuse_set_signal_handlers(d.session_);

  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) stop[0] = stop[1] = -1;
  std::thread control([&] { Serve(d, listenFd, stop[0]); });
  Ready(readyFd, letter);

  // Several workers: requests of different readers are served side by
  // side, and one that the daemon's own work causes is answered (ELOOP) by
  // another worker while the first waits for it.
  fuse_loop_config *loop = fuse_loop_cfg_create();
  // A request that waits for a source holds its worker until the source
  // answers or its deadline passes. Many readers of a medium that stops
  // (a listing each, all at once) hold as many workers for that while;
  // the limit is well above that, so that the readers of every other
  // medium are served beside them. Workers start only as requests come at
  // once, and end again past a few idle ones.
  fuse_loop_cfg_set_max_threads(loop, 512);
  fuse_loop_cfg_set_idle_threads(loop, 16);
  fuse_session_loop_mt(d.session_, loop);
  fuse_loop_cfg_destroy(loop);

  if (stop[1] >= 0) (void)!write(stop[1], "x", 1);
  control.join();
  close(listenFd);
  // Ended otherwise than by an exit request (a signal, an unmount behind
  // the tools' back), the socket stays with nothing listening: the tools
  // see a daemon that died, and start it again.
  fuse_remove_signal_handlers(d.session_);
  fuse_session_unmount(d.session_);
  fuse_session_destroy(d.session_);
  if (stop[0] >= 0) close(stop[0]);
  if (stop[1] >= 0) close(stop[1]);
  close(beneathFd);
  return 0;
}

}  // namespace zarvel::tvfs
