// The union's daemon: the tools' requests, one per connection, each
// answered at once but a reload's, which is answered when the reload is
// done; and the changes that show the union anew without a request.
#include "fuse_tool_requests.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/mounts.h"
#include "dos/tvfsdrive.h"
#include "dos/zarvel_home.h"
#include "fuse_control.h"
#include "fuse_deadline.h"
#include "fuse_reload.h"
#include "fuse_wire.h"
#include "tvstate.h"
#include "tvstore.h"

namespace zarvel::tvfs::fused {

namespace {

// Reads what is pending on `fd` and drops it.
void Drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {}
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
    if (!fd_) return;
    top_ = inotify_add_watch(fd_.get(), dos::TvfsDir().c_str(), kEvents | IN_ONLYDIR);
    WatchJournals(letter);
  }
  int Fd() const { return fd_.get(); }

  // Reads what is pending into what changed: the names of the journals
  // written, or `all` when the drive file or the journal directory itself
  // changed, or when events were lost.
  void Collect(char letter, bool &all, std::set<std::string> &journals) {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_.get(), buf, sizeof buf)) > 0) {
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
    journals_ = inotify_add_watch(fd_.get(), JournalDir(dos::TvfsStateFile(letter)).c_str(), kEvents | IN_ONLYDIR);
  }
  std::string stateName_, dirsName_;
  UniqueFd fd_;
  int top_ = -1, journals_ = -1;
};

// Watches the simulated slots, where a medium comes and goes.
UniqueFd WatchSlots() {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd)
    inotify_add_watch(fd.get(), (dos::ZarvelHome() / "slots").c_str(),
                      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
  return fd;
}

// Where file systems are mounted now.
std::set<std::string> MountPoints() {
  std::set<std::string> out;
  for (const dos::MountInfo &m : dos::MountTable()) out.insert(m.mountPoint.string());
  return out;
}

// Written to by a source worker when a device that failed answers again:
// the union is shown anew, and what the kernel kept while it failed goes.
std::atomic<int> gRecoveredFd {-1};
void SourceAnswersAgain() {
  int fd = gRecoveredFd.load();
  if (fd >= 0) (void)!write(fd, "x", 1);
}

// The pipe the source workers write to when a device answers again, for
// as long as it is open.
class RecoveredPipe {
 public:
  RecoveredPipe() : pipe_(MakePipe(O_CLOEXEC | O_NONBLOCK)) {
    gRecoveredFd = pipe_.write.get();
    SetSourceRecovered(SourceAnswersAgain);
  }
  ~RecoveredPipe() { Close(); }
  RecoveredPipe(const RecoveredPipe &) = delete;
  RecoveredPipe &operator=(const RecoveredPipe &) = delete;

  int ReadFd() const { return pipe_.read.get(); }
  // No worker writes to it from now on; then it closes.
  void Close() {
    SetSourceRecovered(nullptr);
    gRecoveredFd = -1;
    pipe_.read.reset();
    pipe_.write.reset();
  }

 private:
  Pipe pipe_;
};

// How long a change seen only in the state files waits for the tools'
// message, which shows it anyway.
constexpr int kBackstopMs = 300;
// How long the daemon is quiet before memory it freed goes back, at most.
constexpr int kTrimMs = 1000;
// How long a connection may take to send its request.
constexpr auto kRequestTime = std::chrono::seconds(5);
// Connections open at once; past this the oldest waiting for its
// request goes.
constexpr size_t kMaxConnections = 64;

// A connection of a tool: its request is read when it comes, and the
// answer sent when it is known; none is waited for inline.
struct Connection {
  UniqueFd fd;
  std::chrono::steady_clock::time_point until;  // given up when no request came by then
  uint64_t reload = 0;                           // the reload it waits for; 0: none
  std::set<std::string> told;                    // of that reload: its directories (all when empty)
  bool all = false;
};

// A request answered: the connection goes. One that waits: the answer
// comes when its reload is done.
enum class Outcome { Answered, Waits };

// The thread that serves the tools, with what it watches.
class ToolRequests {
 public:
  ToolRequests(Daemon &d, int listenFd, int stopFd)
      : d_(d), listenFd_(listenFd), stopFd_(stopFd), reloader_(d) {}
  ~ToolRequests();
  ToolRequests(const ToolRequests &) = delete;
  ToolRequests &operator=(const ToolRequests &) = delete;

  void Run();

 private:
  // The descriptors polled first, in this order; the connections follow.
  enum Fixed : size_t { kListen, kStop, kSlots, kMounts, kState, kReloaded, kRecovered, kFixed };
  // A request: its first line, whether lines of its own follow that
  // line, and what answers it.
  struct Request {
    std::string_view word;
    bool takesLines;
    Outcome (ToolRequests::*answer)(Connection &c, const std::string &request);
  };
  static const Request kRequests[];

  std::vector<pollfd> PollSet(int &timeout) const;
  bool ShowAnew(const std::vector<pollfd> &p, int ready);
  bool MountsMovedSource();
  void ReloadAll();
  void AnswerRequests(const std::vector<pollfd> &p);
  Outcome Answer(Connection &c, const std::string &request);
  Outcome AnswerRoot(Connection &c, const std::string &request);
  Outcome StartReload(Connection &c, const std::string &request);
  Outcome AnswerShows(Connection &c, const std::string &request);
  Outcome AnswerNodes(Connection &c, const std::string &request);
  Outcome AnswerListings(Connection &c, const std::string &request);
  Outcome Exit(Connection &c, const std::string &request);
  Outcome Refuse(Connection &c);
  void AnswerReloadsDone();
  void Accept();
  void Drop(size_t i);

  Daemon &d_;
  int listenFd_, stopFd_;
  UniqueFd slots_ = WatchSlots();
  UniqueFd mounts_ {open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)};
  std::set<std::string> mountPoints_ = MountPoints();
  StateWatch stateWatch_ {d_.letter_};
  RecoveredPipe recovered_;
  Reloader reloader_;
  std::vector<Connection> connections_;
  // What changed in the state files that no message told yet.
  bool pendingAll_ = false;
  std::set<std::string> pendingJournals_;
  bool statePending_ = false;
  bool exiting_ = false;
  bool trimPending_ = false, reloaded_ = false;
};

// The tools' requests, as fuse_control.h tells them; any other is
// answered "no".
const ToolRequests::Request ToolRequests::kRequests[] = {
    {"root", false, &ToolRequests::AnswerRoot},         {"reload", true, &ToolRequests::StartReload},
    {"shows", true, &ToolRequests::AnswerShows},        {"nodes", false, &ToolRequests::AnswerNodes},
    {"listings", false, &ToolRequests::AnswerListings}, {"exit", false, &ToolRequests::Exit},
};

// What the loop holds goes in this order: the connections; the pipe of the
// devices that answer again, once no worker writes to it; the watches of
// the slots and of the mount table; then, as the members go, the
// reloader's thread ends and the state files' watch goes.
ToolRequests::~ToolRequests() {
  connections_.clear();
  recovered_.Close();
  slots_.reset();
  mounts_.reset();
}

void ToolRequests::Run() {
  while (!exiting_) {
    // Memory freed (nodes forgotten, a table replaced) goes back to the
    // system once things are quiet a moment.
    if (d_.TakeFreed() > 0 || reloaded_) trimPending_ = true;
    reloaded_ = false;
    int timeout;
    std::vector<pollfd> p = PollSet(timeout);
    int ready = poll(p.data(), p.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 && trimPending_) {
      malloc_trim(0);
      trimPending_ = false;
    }
    if (p[kStop].revents) break;
    if (ShowAnew(p, ready)) ReloadAll();
    AnswerRequests(p);
    // The connections whose reload is done (after the requests: they
    // are matched to the poll by position).
    if (p[kReloaded].revents & POLLIN) AnswerReloadsDone();
    if (exiting_ || !(p[kListen].revents & POLLIN)) continue;
    Accept();
  }
}

// What to poll, and for how long at most.
std::vector<pollfd> ToolRequests::PollSet(int &timeout) const {
  std::vector<pollfd> p = {{listenFd_, POLLIN, 0},           {stopFd_, POLLIN, 0},
                           {slots_.get(), POLLIN, 0},        {mounts_.get(), POLLPRI, 0},
                           {stateWatch_.Fd(), POLLIN, 0},    {reloader_.DoneFd(), POLLIN, 0},
                           {recovered_.ReadFd(), POLLIN, 0}};
  auto now = std::chrono::steady_clock::now();
  timeout = statePending_ ? kBackstopMs : -1;
  // Nodes are forgotten on other threads: looked at again after a while
  // when nothing else wakes this one.
  if (timeout < 0 || timeout > kTrimMs) timeout = kTrimMs;
  for (const Connection &c : connections_) {
    p.push_back({c.fd.get(), static_cast<short>(c.reload ? 0 : POLLIN), 0});
    if (c.reload) continue;
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(c.until - now).count()) + 1;
    left = std::max(left, 0);
    if (timeout < 0 || left < timeout) timeout = left;
  }
  return p;
}

// Whether what the poll saw shows the union anew: a change of the state
// files that no message told within the backstop's time, a slot that
// changed, a device that answers again, a mount that moved a source.
bool ToolRequests::ShowAnew(const std::vector<pollfd> &p, int ready) {
  if (p[kState].revents & POLLIN) {
    stateWatch_.Collect(d_.letter_, pendingAll_, pendingJournals_);
    statePending_ = pendingAll_ || !pendingJournals_.empty();
  }
  bool again = false;
  if (ready == 0 && statePending_) {
    statePending_ = false;
    again = true;
  }
  if (p[kSlots].revents & POLLIN) {
    Drain(slots_.get());
    again = true;
  }
  if (p[kRecovered].revents & POLLIN) {
    Drain(recovered_.ReadFd());
    again = true;
  }
  if ((p[kMounts].revents & (POLLPRI | POLLERR)) && MountsMovedSource()) again = true;
  return again;
}

// The mount table changed: whether a mount came or went at or above a
// link's source, which changes what it brings; the other mounts of the
// machine come and go without a reload.
bool ToolRequests::MountsMovedSource() {
  // Read to the end, so that the next change is reported again.
  lseek(mounts_.get(), 0, SEEK_SET);
  Drain(mounts_.get());
  ForgetSourceDevices();
  std::set<std::string> now = MountPoints(), moved;
  std::set_symmetric_difference(mountPoints_.begin(), mountPoints_.end(), now.begin(), now.end(),
                                std::inserter(moved, moved.end()));
  mountPoints_ = std::move(now);
  return d_.Table()->SourceBelowAny(moved);
}

// A reload of the whole state, which covers what the state files showed.
void ToolRequests::ReloadAll() {
  stateWatch_.Collect(d_.letter_, pendingAll_, pendingJournals_);
  pendingAll_ = false;
  pendingJournals_.clear();
  statePending_ = false;
  reloader_.Ask(nullptr);
}

// The requests that came, each answered at once but a reload's.
void ToolRequests::AnswerRequests(const std::vector<pollfd> &p) {
  for (size_t k = kFixed, i = 0; k < p.size(); ++k) {
    Connection &c = connections_[i];
    if (c.reload) {
      ++i;
      continue;
    }
    if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (std::chrono::steady_clock::now() >= c.until) Drop(i);
      else ++i;
      continue;
    }
    std::string request;
    if (!(p[k].revents & POLLIN) || !ReceiveText(c.fd.get(), request, 0)) {
      Drop(i);
      continue;
    }
    if (d_.debug_) std::fprintf(stderr, "tvfsd %c: tools ask: %.200s\n", d_.letter_, request.c_str());
    if (Answer(c, request) == Outcome::Waits) {
      ++i;
      continue;
    }
    Drop(i);
    if (exiting_) break;
  }
}

Outcome ToolRequests::Answer(Connection &c, const std::string &request) {
  std::string_view word = std::string_view(request).substr(0, request.find('\n'));
  for (const Request &r : kRequests)
    if (r.word == word && (r.takesLines || word.size() == request.size())) return (this->*r.answer)(c, request);
  return Refuse(c);
}

Outcome ToolRequests::AnswerRoot(Connection &c, const std::string &) {
  UniqueFd root(openat(d_.beneathFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  SendText(c.fd.get(), root ? "ok" : "no", root.get());
  return Outcome::Answered;
}

Outcome ToolRequests::StartReload(Connection &c, const std::string &request) {
  bool all = false;
  std::set<std::string> told;
  if (!ParseReloadRequest(request, all, told)) return Refuse(c);
  // Whatever the state files showed so far of what this reload reads, it
  // reads; the rest waits for the backstop.
  stateWatch_.Collect(d_.letter_, pendingAll_, pendingJournals_);
  if (all) {
    pendingAll_ = false;
    pendingJournals_.clear();
  } else {
    for (const std::string &rel : UnionTable::Affected(told)) pendingJournals_.erase(JournalName(rel));
  }
  statePending_ = pendingAll_ || !pendingJournals_.empty();
  c.all = all;
  c.told = told;
  c.reload = reloader_.Ask(all ? nullptr : &told);
  return Outcome::Waits;
}

Outcome ToolRequests::AnswerShows(Connection &c, const std::string &request) {
  std::string rel, name;
  if (!ParseShowsRequest(request, rel, name)) return Refuse(c);
  SendText(c.fd.get(), d_.Table()->BringsName(rel, name) ? "yes" : "no");
  return Outcome::Answered;
}

Outcome ToolRequests::AnswerNodes(Connection &c, const std::string &) {
  SendText(c.fd.get(), "ok " + std::to_string(d_.NodeCount()));
  return Outcome::Answered;
}

Outcome ToolRequests::AnswerListings(Connection &c, const std::string &) {
  SendText(c.fd.get(), "ok " + std::to_string(d_.listings_.Count()));
  return Outcome::Answered;
}

Outcome ToolRequests::Exit(Connection &c, const std::string &) {
  // The socket goes before the answer, so that a daemon started next for
  // the drive keeps its own.
  unlink(UnionSocketPath(d_.letter_).c_str());
  d_.exitRequested_ = true;
  fuse_session_exit(d_.session_);
  // The loop ends when the kernel lets go of the detached union.
  DetachUnion(d_.letter_);
  SendText(c.fd.get(), "ok");
  exiting_ = true;
  return Outcome::Answered;
}

Outcome ToolRequests::Refuse(Connection &c) {
  SendText(c.fd.get(), "no");
  return Outcome::Answered;
}

// Answers the connections whose reload is done.
void ToolRequests::AnswerReloadsDone() {
  for (const auto &[upTo, ok] : reloader_.TakeDone()) {
    reloaded_ = true;
    for (size_t i = 0; i < connections_.size();) {
      Connection &c = connections_[i];
      if (!c.reload || c.reload > upTo) {
        ++i;
        continue;
      }
      if (!ok) {
        // What it asked for is read again with the next change.
        if (c.all) pendingAll_ = true;
        for (const std::string &rel : c.told) pendingJournals_.insert(JournalName(rel));
        statePending_ = true;
      }
      SendText(c.fd.get(), ok ? "ok" : "no");
      Drop(i);
    }
  }
}

// Takes a connection of the user's own (or root's); past the most at
// once, in place of one that waits for its request.
void ToolRequests::Accept() {
  UniqueFd fd(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd) return;
  if (PeerUid(fd.get()) != static_cast<long>(getuid()) && PeerUid(fd.get()) != 0) return;
  if (connections_.size() >= kMaxConnections) {
    auto idle =
        std::find_if(connections_.begin(), connections_.end(), [](const Connection &c) { return !c.reload; });
    if (idle == connections_.end()) return;
    Drop(static_cast<size_t>(idle - connections_.begin()));
  }
  connections_.push_back({.fd = std::move(fd), .until = std::chrono::steady_clock::now() + kRequestTime});
}

void ToolRequests::Drop(size_t i) {
  connections_[i].fd.reset();
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

void ServeToolRequests(Daemon &d, int listenFd, int stopFd) {
  d.threads_.EnterThisThread();
  ToolRequests(d, listenFd, stopFd).Run();
}

}  // namespace zarvel::tvfs::fused
