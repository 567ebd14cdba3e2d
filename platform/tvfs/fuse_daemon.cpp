// tvfsd: a TVFS drive as a union on the libfuse 3 low-level interface,
// writing only through links made writable (-w, -rw). Requests are served
// by several workers. Nodes are the daemon's own, keyed by path; every request
// resolves its path against the current table, which a reload replaces as
// a whole, so that each request sees one table. Here: the mount and the
// session; the tools' requests are served in fuse_tool_requests.cpp, the
// reloads done in fuse_reload.cpp, and the requests of the file system
// served in fuse_ops_tree.cpp and fuse_ops_files.cpp.
#include "fuse_daemon.h"

// First: it chooses the libfuse interface.
#include "fuse_daemon_parts.h"

#include <fcntl.h>
#include <malloc.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dos/tvfsdrive.h"
#include "dos/unique_fd.h"
#include "fuse_control.h"
#include "fuse_deadline.h"
#include "fuse_table.h"
#include "fuse_tool_requests.h"
#include "fuse_wire.h"
#include "tvstate.h"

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

// The union's operations: each file of requests fills in its own.
const fuse_lowlevel_ops &Operations() {
  static const fuse_lowlevel_ops ops = [] {
    fuse_lowlevel_ops o {};
    o.init = OpInit;
    AddTreeOperations(o);
    AddFileOperations(o);
    return o;
  }();
  return ops;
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
  UniqueFd fuse(open("/dev/fuse", O_RDWR | O_CLOEXEC));
  if (!fuse && getuid() == 0) why += std::string("; /dev/fuse: ") + std::strerror(errno);
  if (getuid() != 0) why += " (mounted through fusermount3, of the fuse3 package)";
  return why;
}

// With ZARVEL_TVFS_DEBUG naming a file, the daemon appends to it every
// request of the file system and its answer, and the tools' requests.
bool DebugTo(char letter) {
  const char *file = getenv("ZARVEL_TVFS_DEBUG");
  if (!file || !*file) return false;
  UniqueFd fd(open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) {
    syslog(LOG_WARNING, "drive %c: cannot write the debug log %s: %m", letter, file);
    return false;
  }
  dup2(fd.get(), STDERR_FILENO);
  return true;
}

// Makes the session, with the handlers of the signals that end it, listens
// on the drive's socket and mounts the union over `root` (auto_unmount,
// default_permissions, nosuid, nodev): empty, or why not; then nothing is
// left of them.
std::string Mount(Daemon &d, const std::string &root, UniqueFd &listen) {
  std::string fsname = "fsname=tvfs-" + std::string(1, d.letter_);
  std::string options = "auto_unmount,default_permissions,nosuid,nodev,subtype=zarvel," + fsname;
  if (d.debug_) options += ",debug";
  const char *argv[] = {"tvfsd", "-o", options.c_str(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
  d.session_ = fuse_session_new(&args, &Operations(), sizeof(fuse_lowlevel_ops), &d);
  fuse_opt_free_args(&args);  // what parsing the options added
  bool handlers = d.session_ && fuse_set_signal_handlers(d.session_) == 0;
  if (handlers) listen.reset(ListenUnix(UnionSocketPath(d.letter_)));
  std::string failure;
  if (!d.session_) failure = "the FUSE session cannot be made";
  else if (!handlers) failure = "cannot handle the signals that end it";
  else if (!listen) failure = "cannot listen on " + UnionSocketPath(d.letter_) + ": " + std::strerror(errno);
  errno = 0;
  if (failure.empty() && fuse_session_mount(d.session_, root.c_str()) != 0) failure = WhyNoMount(root, errno);
  if (failure.empty()) return failure;
  if (listen) {
    listen.reset();
    unlink(UnionSocketPath(d.letter_).c_str());
  }
  if (handlers) fuse_remove_signal_handlers(d.session_);
  if (d.session_) fuse_session_destroy(d.session_);
  return failure;
}

// Serves the file system's requests until the union is unmounted or the
// session is told to end. Several workers: requests of different readers
// are served side by side, and one that the daemon's own work causes is
// answered (ELOOP) by another worker while the first waits for it.
void ServeUnion(Daemon &d) {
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
}

}  // namespace

int RunUnionDaemon(char letter, int readyFd) {
  std::string root = dos::TvfsRoot(letter).string();
  openlog("tvfsd", LOG_PID, LOG_DAEMON);
  // Few heaps for the many threads: what one thread frees is found again
  // by the others, and given back, instead of lying in a heap of its own.
  mallopt(M_ARENA_MAX, 2);
  bool debug = DebugTo(letter);
  // Opened before the mount: the user's own entries and the directories
  // the tools make stay reachable beneath the union.
  UniqueFd beneath(root.empty() ? -1 : open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!beneath) {
    Ready(readyFd, letter, "cannot open " + (root.empty() ? std::string("the drive's root") : root) + ": " +
                               std::strerror(errno));
    return 1;
  }
  Daemon d(letter, beneath.get());
  d.debug_ = debug;
  // The threads that call sources are the daemon's own too.
  Running running(d);
  SetSourceWorkerStart(SourceWorkerStarts);
  DriveState state;
  if (LoadDriveState(letter, state))
    d.SetTable(std::make_shared<const UnionTable>(UnionTable::Build(beneath.get(), state)));

  // Without it the tools' loop would not hear that the union ended.
  Pipe stop = MakePipe(O_CLOEXEC);
  UniqueFd listen;
  std::string failure =
      stop.read ? Mount(d, root, listen) : std::string("cannot make a pipe: ") + std::strerror(errno);
  if (!failure.empty()) {
    beneath.reset();
    Ready(readyFd, letter, failure);
    return 1;
  }
  std::thread control([&] { ServeToolRequests(d, listen.get(), stop.read.get()); });
  Ready(readyFd, letter);
  ServeUnion(d);
  (void)!write(stop.write.get(), "x", 1);
  control.join();
  listen.reset();
  // Ended otherwise than by an exit request (a signal, an unmount behind
  // the tools' back), the socket stays with nothing listening: the tools
  // see a daemon that died, and start it again.
  fuse_remove_signal_handlers(d.session_);
  fuse_session_unmount(d.session_);
  fuse_session_destroy(d.session_);
  stop = {};
  beneath.reset();
  return 0;
}

}  // namespace zarvel::tvfs
