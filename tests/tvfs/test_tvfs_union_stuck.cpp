// A union whose sources stop answering: one stuck medium costs only its
// own links, the tools are answered meanwhile, and everything comes back
// when the medium answers again. And the daemon's control socket and its
// end by a signal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuse_deadline.h"
#include "syscall_kill.h"
#include "tvstate.h"
#include "union_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The threads of process `pid`.
int ThreadCount(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Reads a directory whole in a child: 0, or the errno that ended it. -1
// when it did not end within `seconds` (the child is then left to the
// kernel: a call hung in a file system cannot be killed).
struct ListingChild {
  pid_t pid = -1;
  void Start(const fs::path &dir) {
    pid = fork();
    if (pid != 0) return;
    DIR *d = opendir(dir.c_str());
    if (!d) _exit(errno);
    errno = 0;
    while (readdir(d)) {}
    int err = errno;
    closedir(d);
    _exit(err);
  }
  int Wait(int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 20; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      usleep(50000);
    }
    kill(pid, SIGKILL);
    return -1;
  }
};

// Reads a file of a healthy link over and over, on a thread, while the
// test goes on: the longest one read took, and any read that failed.
class Prober {
 public:
  explicit Prober(fs::path file) : file_(std::move(file)), thread_([this] { Run(); }) {}
  ~Prober() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double longest() const { return longest_.load(); }
  int failures() const { return failures_.load(); }
  int reads() const { return reads_.load(); }

 private:
  void Run() {
    while (!stop_) {
      auto t0 = Clock::now();
      int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[64];
      bool ok = fd >= 0 && read(fd, buf, sizeof buf) > 0;
      if (fd >= 0) close(fd);
      double took = SecondsSince(t0);
      if (took > longest_) longest_ = took;
      if (!ok) ++failures_;
      ++reads_;
      usleep(20000);
    }
  }
  fs::path file_;
  std::atomic<bool> stop_ {false};
  std::atomic<double> longest_ {0};
  std::atomic<int> failures_ {0}, reads_ {0};
  std::thread thread_;
};

// Runs a tool and tells how long it took.
int RunTimed(const Words &words, double &seconds) {
  auto t0 = Clock::now();
  int code = RunTool(words, 60).code;
  seconds = SecondsSince(t0);
  return code;
}

// 80 links into one medium that stops (the union of a second drive, S:,
// whose daemon is stopped), each into a directory of its own there, all
// listed at once. A link to another medium answers throughout; the tools
// are answered; the stuck links answer EIO (a listing of a directory whose
// entries that medium brings too, not an empty one); the daemon does not
// grow a thread per stuck call; and it all comes back when the medium
// answers again.
TEST_F(MountedUnion, EightyLinksIntoAStoppedMediumCostOnlyThemselves) {
  constexpr int kLinks = 80;
  for (int i = 0; i < kLinks; ++i) WriteFile("tvfs/S/d" + std::to_string(i) + "/sub/f", "f");
  ASSERT_EQ(Run({"tvmount", "S:"}), 0);
  SecondDrive unmountS;
  for (int i = 0; i < kLinks; ++i)
    ASSERT_EQ(Run({"tvlink", "-t", "T:\\l" + std::to_string(i), "S:\\d" + std::to_string(i)}), 0) << i;
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\ok", "F:\\DATA"}), 0);
  const auto linked = Clock::now();
  struct stat st {};
  ASSERT_EQ(stat(T("l0/sub").c_str(), &st), 0);
  pid_t s = DaemonPid('S'), t = DaemonPid('T');
  ASSERT_GT(s, 0);
  ASSERT_GT(t, 0);
  if (s == t) GTEST_SKIP() << "S: is not mounted as a union here";

  // A writable link: the kernel keeps nothing of its files, every read
  // reaches the daemon and the source.
  Prober healthy(T("ok/d.txt"));
  ASSERT_TRUE(StopEveryThread(s));
  unmountS.stopped = s;

  // Listings that the stopped daemon must answer: none was read yet.
  std::vector<ListingChild> listings(kLinks);
  for (int i = 0; i < kLinks; ++i) listings[i].Start(T("l" + std::to_string(i) + "/sub"));
  int eio = 0;
  for (int i = 0; i < kLinks; ++i) {
    int err = listings[i].Wait(30);
    EXPECT_EQ(err, EIO) << "l" << i << ": " << (err > 0 ? std::strerror(err) : "did not end");
    eio += err == EIO;
  }
  // How many threads the stuck calls hold is a figure, not a check: the
  // daemon may start up to its limit of request threads under load.
  const int threads = ThreadCount(t);

  // The tools: a link made and removed, and a change of slots that reads
  // every link again.
  double tools = 0, took = 0;
  EXPECT_EQ(RunTimed({"tvlink", "T:\\more", "F:\\DATA"}, took), 0);
  tools = std::max(tools, took);
  EXPECT_EQ(RunTimed({"tvulink", "-d", "T:\\more", "*"}, took), 0);
  tools = std::max(tools, took);
  Insert('G', "CD1");
  EXPECT_EQ(RunTimed({"tvlink", "T:\\more2", "E:\\DATA"}, took), 0);
  tools = std::max(tools, took);
  EXPECT_LT(tools, 10.0) << "the tools waited for the stuck medium";

  // Once the kernel of S: no longer holds what the links showed of it, a
  // listing of a linked directory cannot be known: EIO, never empty.
  while (SecondsSince(linked) < 32) usleep(200000);
  ListingChild top;
  top.Start(T("l1"));
  EXPECT_EQ(top.Wait(30), EIO) << "the listing of a link into the stuck medium";

  // The medium answers again.
  ASSERT_EQ(kill(s, SIGCONT), 0);
  unmountS.stopped = -1;
  const auto resumed = Clock::now();
  bool back = false;
  while (!back && SecondsSince(resumed) < 40) {
    back = UnionView(T("l1")) == "sub/\nsub/f = f\n" && UnionView(T("l2/sub")) == "f = f\n";
    if (!back) usleep(100000);
  }
  double recovered = SecondsSince(resumed);
  EXPECT_TRUE(back) << "the links did not come back";
  healthy.Stop();
  EXPECT_EQ(healthy.failures(), 0) << "of " << healthy.reads() << " reads of the healthy link";
  // Within a stuck call's budget (2 s), with room for a loaded machine: a
  // healthy read that waited for the stuck ones waited about a budget.
  // The figure itself is printed below.
  EXPECT_LT(healthy.longest(), 1.0) << "the healthy link waited";
  RecordProperty("healthy_longest_ms", static_cast<int>(healthy.longest() * 1000));
  RecordProperty("tools_longest_ms", static_cast<int>(tools * 1000));
  RecordProperty("recovered_ms", static_cast<int>(recovered * 1000));
  RecordProperty("daemon_threads", threads);
  std::printf("healthy link: longest read %.0f ms of %d; tools: longest %.0f ms; recovered in %.0f ms; "
              "%d of %d stuck listings EIO; %d daemon threads\n",
              healthy.longest() * 1000, healthy.reads(), tools * 1000, recovered * 1000, eio, kLinks, threads);
}

// Every kind of call on a source that stops answering: a write, a create,
// a rename and the others through writable links, and lookups in merged
// directories. Each case has a link of its own (its source fails at once
// only after its own deadline), and the kernel of S: still holds what
// the daemon of T: looks at before it calls, so that each call reaches
// the stuck daemon itself. Each answers EIO; a reload goes on; the names
// that other links win keep working.
TEST_F(MountedUnion, EveryCallOnAStuckSourceGivesEIOAndOnlyItsOwnLinkFails) {
  ASSERT_EQ(Run({"tvmount", "S:"}), 0);
  SecondDrive unmountS;
  struct Case {
    const char *what;
    const char *link;  // how T:\<dir> is linked to S:\<dir>, after -t
    std::function<int(const fs::path &dir)> call;  // -1 with errno set, or 0
    const char *warm;  // the name below <dir> looked at before S: stops
  };
  int written = -1, synced = -1;
  const Case cases[] = {
      {"write", "-w", [&](const fs::path &) { return pwrite(written, "x", 1, 0) < 0 ? -1 : 0; }, "d.txt"},
      {"fsync", "-w", [&](const fs::path &) { return fsync(synced); }, "d.txt"},
      {"create", "-w", [](const fs::path &d) {
         int fd = open((d / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         if (fd >= 0) close(fd);
         return fd < 0 ? -1 : 0;
       }, "both"},
      {"mkdir", "-w", [](const fs::path &d) { return mkdir((d / "nd").c_str(), 0755); }, "both"},
      {"rename", "-w", [](const fs::path &d) { return rename((d / "both").c_str(), (d / "moved").c_str()); }, "both"},
      {"unlink", "-w", [](const fs::path &d) { return unlink((d / "both").c_str()); }, "both"},
      {"chmod", "-w", [](const fs::path &d) { return chmod((d / "both").c_str(), 0600); }, "both"},
      {"truncate", "-w", [](const fs::path &d) { return truncate((d / "both").c_str(), 0); }, "both"},
      // Merged with CD1 behind it: S: would win inner.
      {"lookup in a merged directory", "-c",
       [](const fs::path &d) {
         struct stat st {};
         return stat((d / "sub/inner").c_str(), &st);
       },
       "sub"},
  };
  const size_t n = std::size(cases);
  auto sDir = [&](size_t i) { return home / "tvfs/S" / ("s" + std::to_string(i)); };
  auto tDir = [&](size_t i) { return T("c" + std::to_string(i)); };
  for (size_t i = 0; i < n; ++i) {
    std::string s = "S:\\s" + std::to_string(i), t = "T:\\c" + std::to_string(i);
    ASSERT_EQ(Run({"tvlink", "-w", s, "F:\\DATA"}), 0);
    ASSERT_EQ(Run({"tvlink", "-t", cases[i].link, t, s}), 0) << cases[i].what;
    if (std::string(cases[i].link) == "-c") {
      ASSERT_EQ(Run({"tvlink", "-c", t, "E:\\DATA"}), 0);
    }
  }
  // Merged the other way round: CD1 first wins what it holds, S: only what
  // CD1 does not hold.
  ASSERT_EQ(Run({"tvlink", "-w", "S:\\last", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\cd1first", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-t", "-c", "T:\\cd1first", "S:\\last"}), 0);
  // Linked, never looked at: the reload below is the first to call it.
  ASSERT_EQ(Run({"tvlink", "-w", "S:\\fresh", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-t", "T:\\fresh", "S:\\fresh"}), 0);
  written = open(T("c0/d.txt").c_str(), O_WRONLY | O_CLOEXEC);
  synced = open(T("c1/d.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(written, 0) << std::strerror(errno);
  ASSERT_GE(synced, 0) << std::strerror(errno);
  for (size_t i = 0; i < n; ++i) {
    struct stat st {};
    for (const fs::path &p : {sDir(i), sDir(i) / cases[i].warm, tDir(i), tDir(i) / cases[i].warm})
      ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
  }
  pid_t s = DaemonPid('S');
  ASSERT_GT(s, 0);
  if (s == DaemonPid('T')) GTEST_SKIP() << "S: is not mounted as a union here";
  ASSERT_TRUE(StopEveryThread(s));
  unmountS.stopped = s;

  // All at once, each in a child, waited for within a generous bound (a
  // call that hangs in the kernel cannot be killed): the child's exit code
  // is the call's errno.
  std::vector<pid_t> children;
  for (size_t i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      errno = 0;
      _exit(cases[i].call(tDir(i)) == 0 ? 0 : errno);
    }
    children.push_back(pid);
  }
  for (size_t i = 0; i < n; ++i) {
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 300 && (ended = waitpid(children[i], &status, WNOHANG)) == 0; ++wait) usleep(100000);
    EXPECT_EQ(ended, children[i]) << cases[i].what << ": hung";
    if (ended == children[i]) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EIO)
          << cases[i].what << ": " << std::strerror(WEXITSTATUS(status));
    }
  }
  close(written);
  close(synced);

  // A name the first layer wins is there; one only S: could hold is not
  // known: EIO, never "not there".
  EXPECT_TRUE(EndsWithin(20, [&] {
    std::ifstream in(T("cd1first/sub/inner"));
    std::string content((std::istreambuf_iterator<char>(in)), {});
    return content == "i1" ? 0 : 1;
  })) << "what the answering layer wins is read";
  EXPECT_TRUE(EndsWithin(20, [&] {
    struct stat st {};
    return stat(T("cd1first/sub/other").c_str(), &st) == -1 && errno == EIO ? 0 : 1;
  })) << "a name the stuck layer may hold";
  // A reload reads every source again, the one never called yet too.
  EXPECT_TRUE(EndsWithin(20, [&] { return Run({"tvlink", "T:\\more", "F:\\DATA"}) == 0 ? 0 : 1; }))
      << "the tools work on";
  EXPECT_TRUE(ShowsWithin(10, T("more"),
                          "both = from CD2\ncase.TXT = c2\nd.txt = d2\nsub/\nsub/other = o2\nsub2/\nsub2/x = x\n"))
      << "the reload shows the new link";
  EXPECT_TRUE(ShowsWithin(10, T("cd"), kCdShown)) << "the other links work on";
}

// Connections that send nothing hold up no one: the tools are answered
// while they stay open.
TEST_F(MountedUnion, IdleConnectionsToTheSocketHoldUpNoTool) {
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) {
    int fd = zarvel::tvfs::ConnectUnix(zarvel::tvfs::UnionSocketPath('T'));
    ASSERT_GE(fd, 0) << std::strerror(errno);
    idle.push_back(fd);
  }
  double took = 0;
  EXPECT_EQ(RunTimed({"tvlink", "T:\\more", "F:\\DATA"}, took), 0);
  EXPECT_LT(took, 4.0) << "the tool waited for idle connections";
  EXPECT_EQ(UnionView(T("more/sub")), "other = o2\n");
  for (int fd : idle) close(fd);
}

// A daemon ended by a signal is started again by the next tool: the drive
// stays a union, its links show through it, and no symbolic link is made.
TEST_F(MountedUnion, ADaemonEndedByASignalIsStartedAgain) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    zarvel::tvfs::ForgetRestarts('T');
    pid_t d = DaemonPid();
    ASSERT_GT(d, 0);
    ASSERT_EQ(kill(d, sig), 0);
    for (int i = 0; i < 200 && kill(d, 0) == 0; ++i) usleep(50000);
    ASSERT_NE(kill(d, 0), 0) << "the daemon did not end";
    std::string dir = "T:\\after" + std::to_string(sig);
    ASSERT_EQ(Run({"tvlink", dir, "F:\\DATA"}), 0);
    EXPECT_TRUE(zarvel::tvfs::IsMountPoint((fs::canonical(home / "tvfs") / "T").string()))
        << "not a union any more";
    EXPECT_GT(DaemonPid(), 0);
    struct stat st {};
    ASSERT_EQ(lstat(T("after" + std::to_string(sig) + "/d.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a symbolic link was made";
    EXPECT_EQ(UnionView(T("cd")), kCdShown);
  }
}

}  // namespace

namespace {

// tvmount says why a drive is not a union: in fuse mode it fails saying
// so; in auto mode the drive shows its links as symbolic links, and both
// stderr and the drive's state tell why. Here the daemon cannot listen on
// its socket (a directory stands in its place).
TEST_F(UnionDrive, TvmountSaysWhyADriveIsNoUnion) {
  fs::create_directories(home / "tvfs/T.sock");
  setenv("ZARVEL_TVFS_MODE", "fuse", 1);
  ToolResult fuse = RunTool({"tvmount", "T:"}, 30);
  EXPECT_EQ(fuse.code, 5);
  EXPECT_NE(fuse.err.find("T.sock"), std::string::npos) << fuse.err;

  setenv("ZARVEL_TVFS_MODE", "auto", 1);
  ToolResult autoMode = RunTool({"tvmount", "T:"}, 30);
  ASSERT_EQ(autoMode.code, 0) << autoMode.err;
  mounted = true;
  EXPECT_NE(autoMode.err.find("symbolic links"), std::string::npos) << autoMode.err;
  EXPECT_NE(autoMode.err.find("T.sock"), std::string::npos) << autoMode.err;
  zarvel::tvfs::DriveState state;
  ASSERT_TRUE(zarvel::tvfs::LoadDriveState('T', state));
  EXPECT_FALSE(state.unionMounted);
  EXPECT_NE(state.linksWhy.find("T.sock"), std::string::npos) << state.linksWhy;
  fs::remove(home / "tvfs/T.sock");
}

// With ZARVEL_TVFS_DEBUG the daemon logs every request and its answer.
TEST_F(UnionDrive, TheDaemonLogsEveryRequestAndItsAnswerWhenAsked) {
  const fs::path log = home / "debug.log";
  setenv("ZARVEL_TVFS_DEBUG", log.c_str(), 1);
  std::string why;
  bool ok = MountIn("fuse", why);
  unsetenv("ZARVEL_TVFS_DEBUG");
  if (!ok) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  struct stat st {};
  EXPECT_EQ(stat(T("cd/missing").c_str(), &st), -1);
  std::string text = ReadText(log);
  EXPECT_NE(text.find("LOOKUP"), std::string::npos) << "a request";
  EXPECT_NE(text.find("error: -2"), std::string::npos) << "its answer";
  EXPECT_NE(text.find("tools ask: reload"), std::string::npos) << "a request of the tools";
}

}  // namespace

namespace {

// How many listings read in part the daemon of T: keeps; -1 when it does
// not answer.
long KeptListings() {
  int fd = zarvel::tvfs::ConnectUnix(zarvel::tvfs::UnionSocketPath('T'));
  if (fd < 0) return -1;
  std::string answer;
  bool ok = zarvel::tvfs::SendText(fd, "listings") && zarvel::tvfs::ReceiveText(fd, answer, 5000);
  close(fd);
  return ok && answer.rfind("ok ", 0) == 0 ? std::atol(answer.c_str() + 3) : -1;
}

// A big directory read only in part, then let go of by the kernel: the
// daemon keeps nothing of its listing.
TEST_F(MountedUnion, AListingReadInPartGoesWithItsNode) {
  for (int i = 0; i < 3000; ++i) WriteFile("media/CD2/BIG/entry-with-a-long-name-" + std::to_string(i), "");
  sources = TreeSnapshot(home / "media");
  ASSERT_EQ(Run({"tvlink", "T:\\big", "F:\\BIG"}), 0);
  ASSERT_EQ(KeptListings(), 0);
  {
    // One part: far fewer entries than the directory holds.
    int fd = open(T("big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[4096];
    EXPECT_GT(syscall(SYS_getdents64, fd, buf, sizeof buf), 0);
    close(fd);
  }
  long kept = KeptListings();
  if (kept == 0) GTEST_SKIP() << "the kernel here asks for each directory's listing in one part";
  EXPECT_EQ(kept, 1);
  // The link goes: the kernel lets go of the directory's node.
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\big", "*"}), 0);
  for (int i = 0; i < 100 && KeptListings() != 0; ++i) usleep(50000);
  EXPECT_EQ(KeptListings(), 0) << "the listing stayed";
}

}  // namespace

namespace {

using zarvel::tvfs::OnSource;
using zarvel::tvfs::SourceCall;
using zarvel::tvfs::SourceProgress;

// A call on a source that waits until released, then answers 0.
struct Gate {
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
  std::function<int()> Call() const {
    auto o = open;
    return [o] {
      while (!*o) usleep(10000);
      return 0;
    };
  }
};

// Two source directories on different devices (mounts): the machine's
// process list and the root file system.
const std::string kStuckRoot = "/proc/self", kOtherRoot = "/usr";

// A call that keeps getting on is not stuck, however long it takes; one
// that is silent past its budget answers EIO, and so does at once every
// other source directory on its device, not those of other devices,
// until the device answers again.
TEST(SourceDeadline, SilenceNotTotalTimeAndFailingByDevice) {
  // 3 s in all, never 0.3 s silent: longer than the 2 s budget.
  auto slow = [] {
    for (int i = 0; i < 10; ++i) {
      usleep(300000);
      SourceProgress();
    }
    return 0;
  };
  EXPECT_EQ(OnSource(kOtherRoot + "/slow", SourceCall::Metadata, slow), 0) << "a slow listing was cut off";

  Gate gate;
  auto t0 = Clock::now();
  EXPECT_EQ(OnSource(kStuckRoot, SourceCall::Metadata, gate.Call()), EIO);
  EXPECT_LT(SecondsSince(t0), 10.0);
  t0 = Clock::now();
  EXPECT_EQ(OnSource("/proc/1", SourceCall::Metadata, [] { return 0; }), EIO)
      << "another directory on the stuck device";
  EXPECT_LT(SecondsSince(t0), 0.5) << "it did not fail at once";
  EXPECT_EQ(OnSource(kOtherRoot, SourceCall::Metadata, [] { return 0; }), 0) << "another device";

  *gate.open = true;  // the device answers again
  int got = EIO;
  for (int i = 0; i < 100 && (got = OnSource("/proc/1", SourceCall::Metadata, [] { return 0; })) != 0; ++i)
    usleep(20000);
  EXPECT_EQ(got, 0) << "the device answers again";
}

}  // namespace
