// A TVFS drive mounted as a union while things go wrong under its readers:
// its daemon killed with SIGKILL at random system calls while 20 reader
// processes walk and read the drive, and a forced unmount while its daemon
// is stopped. No reader is left waiting, and the next command finds the
// drive as a run without the kill leaves it. The kill runs use a fixed
// seed and a fresh seed that a failure prints; ZARVEL_TEST_SEED replays it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "fuse_control.h"
#include "fuse_wire.h"
#include "home_fixture.h"
#include "syscall_kill.h"
#include "tvstore.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kPoints = 3;  // kill points a seed
#else
constexpr int kPoints = 6;
#endif
constexpr int kReaders = 20;
// Kill points are drawn up to this many system calls of the daemon after
// the tracer attached, evenly on a logarithmic scale: early and late ones
// alike.
constexpr double kLastPoint = 4000;
// A daemon that makes fewer calls than drawn is killed after this long.
constexpr int kGuardSeconds = 10;

// A process that is not the test's child, held by a pidfd: its number may
// go to another process once it has ended, the pidfd never does.
class Held {
 public:
  explicit Held(pid_t pid)
      : pid_(pid), fd_(pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1) {}
  ~Held() {
    if (fd_ >= 0) close(fd_);
  }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;

  bool Valid() const { return fd_ >= 0; }
  bool Ended() const {
    pollfd p {fd_, POLLIN, 0};
    return fd_ < 0 || poll(&p, 1, 0) == 1;
  }
  void Signal(int sig) const {
    if (fd_ >= 0) syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0);
  }
  // Whether every thread of the process has stopped. A stop signal does
  // not stop them all at once: until the thread that takes it runs, the
  // others go on.
  bool Stopped() const {
    if (Ended()) return false;
    std::error_code ec;
    int threads = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::ifstream in(it->path() / "stat");
      std::string stat;
      std::getline(in, stat);
      size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') return false;
      ++threads;
    }
    return !ec && threads > 0 && !Ended();
  }

 private:
  pid_t pid_;
  int fd_;
};

// Reader processes: each walks the drive's root and reads every file in
// it, over and over, until the pipe they share is closed; between two
// calls it looks whether it should stop. Errors (ENOTCONN, EIO, ENOENT
// while the union goes and comes) are part of the walk.
class Readers {
 public:
  ~Readers() { KillLeft(); }

  void Start(int count, const fs::path &root) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    stop_ = fds[1];
    for (int i = 0; i < count; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(fds[1]);
        Reader(root.string(), fds[0]);
      }
      pids_.push_back(pid);
    }
    close(fds[0]);
  }

  // Tells every reader to stop and waits until `deadline` for them: the
  // readers that have not ended by then (left running). `clean` false when
  // a reader ended otherwise than by being told; `cut` counts those whose
  // last call failed as the connection went.
  std::vector<pid_t> Stop(Clock::time_point deadline, bool &clean, int &cut) {
    clean = true;
    cut = 0;
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    std::vector<pid_t> left;
    for (pid_t pid : pids_) {
      int status = 0;
      pid_t got;
      while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) usleep(2000);
      if (got == pid) {
        bool told = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kCut);
        clean = clean && told;
        cut += told && WEXITSTATUS(status) == kCut;
      } else {
        left.push_back(pid);
      }
    }
    pids_ = left;
    return left;
  }

  void KillLeft() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pids_.clear();
  }

 private:
  static constexpr int kCut = 10;  // the exit code of a reader whose call was cut

  [[noreturn]] static void Reader(const std::string &root, int stopFd) {
    std::vector<char> buf(4096);
    while (true) Walk(root, stopFd, buf, 0);
  }

  // The reader's last call failed because the union's connection went:
  // it was waiting on the daemon, or came just after it died.
  static inline bool cut_ = false;

  static void Done(bool failed) {
    int err = errno;
    if (failed) cut_ = err == ENOTCONN || err == ECONNABORTED;
    else cut_ = false;
  }

  static void StopIfTold(int stopFd) {
    pollfd p {stopFd, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) _exit(cut_ ? kCut : 0);
  }

  static void Walk(const std::string &dir, int stopFd, std::vector<char> &buf, int depth) {
    StopIfTold(stopFd);
    DIR *d = opendir(dir.c_str());
    Done(!d);
    if (!d) return;
    std::vector<std::string> names;
    errno = 0;
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    Done(errno != 0);
    closedir(d);
    for (const std::string &name : names) {
      StopIfTold(stopFd);
      std::string path = dir + "/" + name;
      struct stat st {};
      bool failed = lstat(path.c_str(), &st) != 0;
      Done(failed);
      if (failed) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth < 8) Walk(path, stopFd, buf, depth + 1);
        continue;
      }
      StopIfTold(stopFd);
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      Done(fd < 0);
      if (fd < 0) continue;
      ssize_t n;
      while ((n = read(fd, buf.data(), buf.size())) > 0) {
      }
      Done(n < 0);
      close(fd);
    }
  }

  std::vector<pid_t> pids_;
  int stop_ = -1;
};

class UnionKill : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened: " << std::strerror(errno);
    close(fd);
    setenv("ZARVEL_TVFS_MODE", "fuse", 1);
    WriteMap("D: fixed " + (home / "media").string() + "\n");
    // Enough names that 20 readers keep the daemon busy: two sources that
    // share names, a third of files only.
    for (const char *m : {"A", "B"}) {
      for (int i = 0; i < 12; ++i) {
        std::string dir = std::string("media/") + m + "/dir" + std::to_string(i % (m[0] == 'A' ? 12 : 8));
        for (int j = 0; j < 5; ++j)
          WriteFile(dir + "/" + m + std::to_string(i) + "f" + std::to_string(j), std::string(m) + std::to_string(j));
        WriteFile(dir + "/deep/" + m, m);
      }
      WriteFile(std::string("media/") + m + "/shared", m);
    }
    for (int i = 0; i < 20; ++i) WriteFile("media/C/file" + std::to_string(i), "c" + std::to_string(i));
    WriteFile("media/C/skipped/x", "x");
    // The user's own entry, there before the mount.
    WriteFile("tvfs/T/cd/mine", "mine");
    sources = TreeSnapshot(home / "media");
  }
  void TearDown() override {
    if (mounted) RunTool({"tvumount", "T:", "-f"}, 30);
    setenv("ZARVEL_TVFS_MODE", "links", 1);
    if (!sources.empty()) {
      EXPECT_EQ(TreeSnapshot(home / "media"), sources) << "a source changed";
    }
    TempHome::TearDown();
  }

  fs::path T(const std::string &rel = "") { return home / "tvfs/T" / rel; }
  // The root as the mount table names it (T() ends in a slash).
  std::string Root() const { return (home / "tvfs/T").string(); }
  int Run(const Words &words) { return RunTool(words, 30).code; }

  // Mounts T: as a union and links the drive's set.
  void MountAndLink() {
    ToolResult r = RunTool({"tvmount", "T:"}, 30);
    ASSERT_EQ(r.code, 0) << r.err;
    mounted = true;
    zarvel::tvfs::DriveState state;
    ASSERT_TRUE(zarvel::tvfs::LoadDriveState('T', state));
    ASSERT_TRUE(state.unionMounted) << "T: is not mounted as a union";
    for (const Words &w : std::vector<Words>{{"tvlink", "T:\\cd", "D:\\A"},
                                             {"tvlink", "T:\\cd", "D:\\B"},
                                             {"tvlink", "-c", "T:\\m", "D:\\B"},
                                             {"tvlink", "-c", "T:\\m", "D:\\A"},
                                             {"tvlink", "-x", "T:\\files", "D:\\C"}})
      ASSERT_EQ(Run(w), 0) << ::testing::PrintToString(w);
  }

  // The drive's daemon: the process listening on its socket.
  static pid_t DaemonPid(char letter = 'T') {
    return zarvel::tvfs::ListenerPid(zarvel::tvfs::UnionSocketPath(letter));
  }

  void RunSeed(unsigned seed);

  std::string sources;
  bool mounted = false;
};

// The commands run after a kill: each must leave the drive as it does on a
// drive whose daemon was never killed.
const Words kAfterKill[] = {
    {"tvlink", "T:\\extra", "D:\\C"},
    {"tvulink", "T:\\cd", "D:\\A"},
    {"tvlink", "-#0", "T:\\m", "D:\\A"},
};

void UnionKill::RunSeed(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);

  // What each command leaves when nothing is killed.
  std::map<size_t, std::string> expected;
  std::string linked;
  for (size_t i = 0; i < std::size(kAfterKill); ++i) {
    MountAndLink();
    if (HasFailure()) return;
    if (linked.empty()) linked = UnionView(T());
    ASSERT_EQ(Run(kAfterKill[i]), 0);
    expected[i] = UnionView(T());
    ASSERT_NE(expected[i], linked) << ::testing::PrintToString(kAfterKill[i]) << " changes nothing";
    ASSERT_EQ(Run({"tvumount", "T:"}), 0);
    mounted = false;
  }
  ASSERT_NE(linked.find("cd/mine = mine\n"), std::string::npos) << linked;
  ASSERT_NE(linked.find("files/file19 = c19\n"), std::string::npos) << linked;

  int atPoint = 0, cutCalls = 0;
  for (int point = 0; point < kPoints; ++point) {
    long killAt = std::lround(std::exp(std::uniform_real_distribution<double>(0, std::log(kLastPoint))(rng)));
    size_t after = rng() % std::size(kAfterKill);
    int settleMs = static_cast<int>(rng() % 200);
    const std::string what = "killed at system call " + std::to_string(killAt) + ", then " +
                             ::testing::PrintToString(kAfterKill[after]);
    SCOPED_TRACE(what);
    MountAndLink();
    if (HasFailure()) return;
    pid_t daemon = DaemonPid();
    ASSERT_GT(daemon, 0);

    Readers readers;
    readers.Start(kReaders, T());
    if (HasFailure()) return;
    usleep(static_cast<useconds_t>(settleMs) * 1000);
    KilledRun run = KillRunningAt(daemon, killAt, kGuardSeconds);
    Clock::time_point killed = Clock::now();
    if (!run.traced) {
      readers.KillLeft();
      GTEST_SKIP() << "tracing the daemon is not permitted here (ptrace)";
    }
    EXPECT_TRUE(run.killed) << "the daemon ended by itself";
    atPoint += run.calls == killAt;

    // Every reader's call returns once the daemon is gone: told to stop,
    // each has ended within 5 s.
    bool clean = true;
    int cut = 0;
    std::vector<pid_t> left = readers.Stop(killed + std::chrono::seconds(5), clean, cut);
    cutCalls += cut;
    EXPECT_TRUE(left.empty()) << left.size() << " of " << kReaders << " readers still wait 5 s after the kill";
    EXPECT_TRUE(clean) << "a reader failed";
    if (!left.empty()) {
      // Freed, so that the rest of the run does not wait for them.
      RunTool({"tvumount", "T:", "-f"}, 30);
      mounted = false;
      readers.KillLeft();
      return;
    }

    // The next command starts the daemon again and finds the drive sound:
    // it shows what the command leaves on a drive whose daemon never died.
    ToolResult r = RunTool(kAfterKill[after], 30);
    ASSERT_EQ(r.code, 0) << r.err;
    pid_t again = DaemonPid();
    EXPECT_GT(again, 0) << "no daemon runs";
    EXPECT_NE(again, daemon);
    EXPECT_TRUE(zarvel::tvfs::IsMountPoint(Root()));
    EXPECT_EQ(UnionView(T()), expected[after]);
    EXPECT_EQ(TreeSnapshot(T()).find(" -> "), std::string::npos) << "a symbolic link was made";
    ASSERT_EQ(Run({"tvumount", "T:"}), 0);
    mounted = false;
    EXPECT_EQ(UnionView(T()), "cd/\ncd/mine = mine\n");
    if (HasFailure()) return;
  }
  std::cout << "seed " << seed << ": " << kPoints << " kills, " << atPoint << " at the drawn system call, the others by the guard; "
            << cutCalls << " reader calls of " << kPoints * kReaders << " cut by the kill" << std::endl;
  EXPECT_GT(atPoint, 0) << "the readers never kept the daemon busy";
  EXPECT_GT(cutCalls, 0) << "no reader was waiting on the daemon when it was killed";
}

TEST_F(UnionKill, FixedSeedKilledDaemonsHangNoReaderAndLeaveASoundDrive) { RunSeed(20261217u); }

TEST_F(UnionKill, FreshSeedKilledDaemonsHangNoReaderAndLeaveASoundDrive) {
  unsigned seed = std::random_device{}();
  if (const char *s = std::getenv("ZARVEL_TEST_SEED"))
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  RunSeed(seed);
  if (HasFailure())
    std::cout << "seed " << seed << ": run it again with ZARVEL_TEST_SEED=" << seed << std::endl;
}

// tvumount -f while the daemon is stopped and readers wait inside the
// union: the connection is aborted (where the kernel's control files are
// not mounted, by ending the daemon), every waiting call returns, nothing
// stays mounted, and the drive mounts again. Another process listening on
// the drive's socket, and the daemon of another drive, are left alone.
TEST_F(UnionKill, ForcedUnmountAbortsTheConnectionOfAStoppedDaemon) {
  const struct {
    const char *what;
    bool impostor;  // another process of this user took the drive's socket
  } cases[] = {{"the daemon on its socket", false}, {"another process on the drive's socket", true}};
  // Calls that each wait for the stopped daemon: nothing of these names is
  // in the kernel's caches yet.
  // Each answers 0 or the errno of what failed.
  const std::vector<std::function<int(const fs::path &)>> calls = {
      [](const fs::path &t) {
        struct stat st {};
        return stat((t / "cd/none").c_str(), &st) == 0 ? 0 : errno;
      },
      [](const fs::path &t) {
        struct stat st {};
        return stat((t / "files/file3").c_str(), &st) == 0 ? 0 : errno;
      },
      [](const fs::path &t) {
        int fd = open((t / "cd/dir3/A3f0").c_str(), O_RDONLY);
        char c;
        int err = fd >= 0 && read(fd, &c, 1) == 1 ? 0 : errno;
        if (fd >= 0) close(fd);
        return err;
      },
      [](const fs::path &t) {
        DIR *d = opendir((t / "m/dir5").c_str());
        if (!d) return errno;
        errno = 0;
        while (readdir(d)) {
        }
        int err = errno;
        closedir(d);
        return err;
      },
  };
  // What the drive shows, seen on a mount of its own: on those below,
  // nothing is read through the union before the daemon stops.
  MountAndLink();
  if (HasFailure()) return;
  const std::string linked = UnionView(T());
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MountAndLink();
    if (HasFailure()) return;
    ToolResult s = RunTool({"tvmount", "S:"}, 30);
    ASSERT_EQ(s.code, 0) << s.err;
    pid_t impostor = -1;
    const Held daemon(DaemonPid()), other(DaemonPid('S'));
    // Whatever fails, nothing is left stopped, waiting or mounted.
    struct Cleanup {
      const Held &daemon;
      pid_t impostor = -1;
      ~Cleanup() {
        daemon.Signal(SIGKILL);
        daemon.Signal(SIGCONT);
        if (impostor > 0) {
          kill(impostor, SIGKILL);
          waitpid(impostor, nullptr, 0);
        }
        RunTool({"tvumount", "S:", "-f"}, 30);
      }
    } cleanup {daemon};
    ASSERT_TRUE(daemon.Valid() && other.Valid()) << "no daemon of T: or S: runs";
    ASSERT_NE(DaemonPid(), DaemonPid('S'));
    if (c.impostor) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      impostor = fork();
      ASSERT_GE(impostor, 0);
      if (impostor == 0) {
        int fd = zarvel::tvfs::ListenUnix(zarvel::tvfs::UnionSocketPath('T'));
        (void)!write(ready[1], fd >= 0 ? "1" : "0", 1);
        while (true) pause();
      }
      cleanup.impostor = impostor;
      close(ready[1]);
      char got = 0;
      ASSERT_EQ(read(ready[0], &got, 1), 1);
      close(ready[0]);
      ASSERT_EQ(got, '1');
      ASSERT_EQ(DaemonPid(), impostor);
    }

    daemon.Signal(SIGSTOP);
    for (int i = 0; i < 500 && !daemon.Stopped(); ++i) usleep(10000);
    ASSERT_TRUE(daemon.Stopped()) << "the daemon of T: does not stop";
    std::vector<pid_t> waiting;
    for (const auto &call : calls) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        _exit(call(T()) & 0xff);
      }
      waiting.push_back(pid);
    }
    usleep(300 * 1000);
    for (size_t i = 0; i < waiting.size(); ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(waiting[i], &status, WNOHANG), 0)
          << "call " << i << " did not wait for the stopped daemon: "
          << (WIFEXITED(status) ? std::strerror(WEXITSTATUS(status)) : "it was killed");
    }

    ToolResult r = RunTool({"tvumount", "T:", "-f"}, 30);
    EXPECT_EQ(r.code, 0) << r.err;
    mounted = r.code != 0;
    // A generous bound: the calls end as soon as the connection is aborted.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    for (pid_t pid : waiting) {
      int status = 0;
      pid_t got;
      while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) usleep(5000);
      EXPECT_EQ(got, pid) << "a call still waits after tvumount -f";
      if (got != pid) {
        daemon.Signal(SIGKILL);
        daemon.Signal(SIGCONT);
        waitpid(pid, &status, 0);
      }
    }
    for (int i = 0; i < 500 && !daemon.Ended(); ++i) usleep(10000);
    EXPECT_TRUE(daemon.Ended()) << "the drive's daemon still runs";
    EXPECT_FALSE(other.Ended()) << "the daemon of S: was ended";
    if (impostor > 0) {
      EXPECT_EQ(waitpid(impostor, nullptr, WNOHANG), 0) << "the process on the socket was ended";
    }
    EXPECT_FALSE(zarvel::tvfs::IsMountPoint(Root()));
    EXPECT_EQ(UnionView(T()), "cd/\ncd/mine = mine\n");
    if (HasFailure()) return;
  }
  // The drive mounts again, as a union, and shows its links.
  MountAndLink();
  EXPECT_EQ(UnionView(T()), linked);
  EXPECT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
}

}  // namespace
