// The fixtures of the union tests: a TVFS drive T: over two simulated
// media, E: (CD1) and F: (CD2), with entries of the user's own in T:\cd,
// mounted in either mode (BothModes) or as a union (MountedUnion), and a
// second union drive S: whose daemon a test may stop (a source that never
// answers).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuse_control.h"
#include "fuse_wire.h"
#include "home_fixture.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

inline std::string ReadText(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Why a union cannot be mounted here; empty when it may be tried.
inline std::string WhyNoFuse() {
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  close(fd);
  return {};
}

class UnionDrive : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("E: removable sim\nF: removable sim\n");
    WriteFile("media/CD1/DATA/a.txt", "a1");
    WriteFile("media/CD1/DATA/both", "from CD1");
    WriteFile("media/CD1/DATA/Case.txt", "c1");
    WriteFile("media/CD1/DATA/sub/inner", "i1");
    WriteFile("media/CD2/DATA/both", "from CD2");
    WriteFile("media/CD2/DATA/d.txt", "d2");
    WriteFile("media/CD2/DATA/case.TXT", "c2");
    WriteFile("media/CD2/DATA/sub/other", "o2");
    WriteFile("media/CD2/DATA/sub2/x", "x");
    WriteFile("media/CD1.vol", "serial=11111111\n");
    WriteFile("media/CD2.vol", "serial=22222222\n");
    // The user's own entries in the drive's root, there before it is mounted.
    WriteFile("tvfs/T/cd/mine", "mine");
    WriteFile("tvfs/T/cd/d.txt", "user's");
    Insert('E', "CD1");
    Insert('F', "CD2");
    sources = TreeSnapshot(home / "media");
  }
  void TearDown() override {
    if (mounted) RunTool({"tvumount", "T:", "-f"}, 30);
    setenv("ZARVEL_TVFS_MODE", "links", 1);
    EXPECT_EQ(TreeSnapshot(home / "media"), sources) << "a source changed";
    TempHome::TearDown();
  }

  // Mounts T: in `mode`; false (the test then skips) where a union cannot be
  // mounted.
  bool MountIn(const std::string &mode, std::string &why) {
    setenv("ZARVEL_TVFS_MODE", mode.c_str(), 1);
    if (mode == "fuse") {
      why = WhyNoFuse();
      if (!why.empty()) return false;
    }
    ToolResult r = RunTool({"tvmount", "T:"}, 30);
    if (r.code != 0 && mode == "fuse") {
      why = "mounting a union was refused here (tvmount: " + std::to_string(r.code) + ")";
      return false;
    }
    EXPECT_EQ(r.code, 0) << r.err;
    mounted = r.code == 0;
    return mounted;
  }
  int Run(const Words &words) { return RunTool(words, 30).code; }
  fs::path T(const std::string &rel = "") { return home / "tvfs/T" / rel; }

  // The daemon's process, from the credentials of its socket.
  pid_t DaemonPid(char letter = 'T') {
    return zarvel::tvfs::ListenerPid(zarvel::tvfs::UnionSocketPath(letter));
  }


  // Runs `body` in a child that is killed after `seconds`: true when it
  // ended by itself with exit code 0.
  static bool EndsWithin(int seconds, const std::function<int()> &body) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(static_cast<unsigned>(seconds));
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Whether directory `dir` shows `view` (as UnionView tells it) within
  // `seconds`, in a child that is killed if it hangs.
  static bool ShowsWithin(int seconds, const fs::path &dir, const std::string &view) {
    return EndsWithin(seconds, [&] { return UnionView(dir) == view ? 0 : 1; });
  }
  // What T:\cd shows with CD1 linked (E:\DATA) beside the user's entries.
  const std::string kCdShown =
      "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = user's\nmine = mine\nsub/\nsub/inner = i1\n";

  std::string sources;
  bool mounted = false;
};

// Either mode, as the test's parameter names it.
class BothModes : public UnionDrive, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    UnionDrive::SetUp();
    std::string why;
    if (!MountIn(GetParam(), why)) GTEST_SKIP() << why;
  }
};

// A drive T: mounted as a union, T:\cd linked to E:\DATA.
class MountedUnion : public UnionDrive {
 protected:
  void SetUp() override {
    UnionDrive::SetUp();
    std::string why;
    if (!MountIn("fuse", why)) GTEST_SKIP() << why;
    ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  }
};

// A second union drive, S:, that a test may stop (its daemon `stopped`):
// ended for good when the test ends.
struct SecondDrive {
  pid_t stopped = -1;
  ~SecondDrive() {
    if (stopped > 0) {
      kill(stopped, SIGKILL);
      kill(stopped, SIGCONT);
    }
    RunTool({"tvumount", "S:", "-f"}, 30);
  }
};

}  // namespace
