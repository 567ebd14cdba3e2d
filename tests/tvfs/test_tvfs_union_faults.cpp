// A mounted union where a slip shows only as a wrong answer, never as a
// crash: a rename into a directory that does not hold the file's link, a
// file read back after writing through the union, a merge whose second
// medium goes, a medium mounted again exactly at a link's source, and a
// new entry meant for a source that does not answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "fuse_control.h"
#include "fuse_wire.h"
#include "home_fixture.h"
#include "syscall_kill.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

std::string ReadText(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tmpfs mounted at `point` (made first) while it lives, where the test
// may mount; `why` tells why not.
struct Tmpfs {
  explicit Tmpfs(const fs::path &at) : point(at) {
    fs::create_directories(point);
    mounted = mount("zarvel-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    if (!mounted) why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted) umount2(point.c_str(), MNT_DETACH);
  }
  fs::path point;
  bool mounted = false;
  std::string why;
};

class UnionFaults : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("D: fixed " + (home / "media").string() + "\nE: removable sim\nF: removable sim\n");
    WriteFile("media/CD1/DATA/sub/inner", "i1");
    WriteFile("media/CD2/DATA/sub/other", "o2");
    WriteFile("media/CD1.vol", "serial=11111111\n");
    WriteFile("media/CD2.vol", "serial=22222222\n");
    Insert('E', "CD1");
    Insert('F', "CD2");
    int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened: " << std::strerror(errno);
    close(fd);
    setenv("ZARVEL_TVFS_MODE", "fuse", 1);
    ToolResult r = RunTool({"tvmount", "T:"}, 30);
    if (r.code != 0) GTEST_SKIP() << "mounting a union was refused here (tvmount: " << r.code << ")";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) RunTool({"tvumount", "T:", "-f"}, 30);
    setenv("ZARVEL_TVFS_MODE", "links", 1);
    TempHome::TearDown();
  }
  int Run(const Words &words) { return RunTool(words, 30).code; }
  fs::path T(const std::string &rel = "") { return home / "tvfs/T" / rel; }
  // Whether `dir` shows `view` within 10 s (the union notices changes of
  // media and mounts by itself, a moment later).
  bool Shows(const fs::path &dir, const std::string &view) {
    for (int i = 0; i < 200 && UnionView(dir) != view; ++i) usleep(50000);
    return UnionView(dir) == view;
  }

  bool mounted = false;
};

// A file moves only within the source of its link: into a directory of
// the drive that does not hold that link it is refused, and stays.
TEST_F(UnionFaults, ARenameIntoADirectoryWithoutTheLinkIsRefused) {
  WriteFile("media/A/f.txt", "f");
  WriteFile("media/B/b.txt", "b");
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\x", "D:\\A"}), 0);
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\y", "D:\\B"}), 0);
  errno = 0;
  EXPECT_EQ(rename(T("x/f.txt").c_str(), T("y/f.txt").c_str()), -1);
  EXPECT_EQ(errno, EXDEV) << std::strerror(errno);
  EXPECT_EQ(UnionView(T("x")), "f.txt = f\n");
  EXPECT_EQ(UnionView(T("y")), "b.txt = b\n");
  EXPECT_EQ(ReadText(home / "media/A/f.txt"), "f");
}

// What is written through a writable link is what a reader sees next:
// its size and its text, at once, in a directory of the drive and in a
// merged one.
TEST_F(UnionFaults, WhatIsWrittenThroughTheUnionIsReadBackAtOnce) {
  fs::create_directories(home / "media/A/sub");
  ASSERT_EQ(Run({"tvlink", "-w", "-c", "T:\\x", "D:\\A"}), 0);
  for (const char *rel : {"x/f.txt", "x/sub/f.txt"}) {
    SCOPED_TRACE(rel);
    const fs::path f = T(rel);
    std::string text;
    for (const char *line : {"one\n", "two\n", "three\n"}) {
      {
        std::ofstream out(f, std::ios::app);
        out << line;
      }
      text += line;
      struct stat st {};
      ASSERT_EQ(stat(f.c_str(), &st), 0) << std::strerror(errno);
      EXPECT_EQ(st.st_size, off_t(text.size()));
      EXPECT_EQ(ReadText(f), text);
    }
    {
      std::ofstream out(f, std::ios::trunc);
      out << "new";
    }
    EXPECT_EQ(fs::file_size(f), 3u);
    EXPECT_EQ(ReadText(f), "new");
  }
}

// Two merging links bring sub; when the second's medium goes, so do its
// names in the merge, and they come back with it.
TEST_F(UnionFaults, AMergedDirectoryLosesTheNamesOfAnEjectedMedium) {
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\m", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\m", "F:\\DATA"}), 0);
  ASSERT_EQ(UnionView(T("m/sub")), "inner = i1\nother = o2\n");
  Eject('F');
  EXPECT_TRUE(Shows(T("m/sub"), "inner = i1\n")) << UnionView(T("m/sub"));
  struct stat st {};
  errno = 0;
  EXPECT_EQ(stat(T("m/sub/other").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
  Insert('F', "CD2");
  EXPECT_TRUE(Shows(T("m/sub"), "inner = i1\nother = o2\n")) << UnionView(T("m/sub"));
}

// A medium mounted exactly where a link's source is: it shows, goes with
// its unmount, and shows again when it is mounted there again. (The medium
// is a directory of one tmpfs bound there, so that each mount is of the
// same device, as a disc mounted again is.)
TEST_F(UnionFaults, AMediumMountedAgainAtALinksSourceShowsAgain) {
  Tmpfs store(home / "mnt/store");
  if (!store.mounted) GTEST_SKIP() << store.why;
  const fs::path medium = store.point / "medium", point = home / "mnt/point";
  fs::create_directories(medium);
  fs::create_directories(point);
  std::ofstream(medium / "f") << "f";
  auto bind = [&] { return mount(medium.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0; };
  struct Unbind {
    const fs::path &point;
    ~Unbind() { umount2(point.c_str(), MNT_DETACH); }
  } unbind{point};
  ASSERT_TRUE(bind()) << std::strerror(errno);
  WriteMap("G: fixed " + point.string() + "\nE: removable sim\nF: removable sim\n");
  ASSERT_EQ(Run({"tvlink", "T:\\med", "G:\\"}), 0);
  ASSERT_EQ(UnionView(T("med")), "f = f\n");
  std::string shown = "f = f\n";
  for (const char *again : {"g", "h"}) {
    SCOPED_TRACE(again);
    // Detached, as a medium pulled out: gone at once, whatever still
    // holds a descriptor of it.
    ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    EXPECT_TRUE(Shows(T("med"), "")) << "the unmounted medium still shows";
    std::ofstream(medium / again) << again;
    shown += std::string(again) + " = " + again + "\n";
    ASSERT_TRUE(bind()) << std::strerror(errno);
    EXPECT_TRUE(Shows(T("med"), shown)) << UnionView(T("med"));
  }
}

// The first writable link of a directory, whose source does not answer
// (the union of S:, its daemon stopped), still takes a new entry, which
// then fails with EIO: nothing lands in a later writable link's source in
// its place.
TEST_F(UnionFaults, ANewEntryIsNotPassedOnFromAStuckFirstWritableLink) {
  ASSERT_EQ(Run({"tvmount", "S:"}), 0);
  struct EndS {
    pid_t stopped = -1;
    ~EndS() {
      if (stopped > 0) kill(stopped, SIGKILL), kill(stopped, SIGCONT);
      RunTool({"tvumount", "S:", "-f"}, 30);
    }
  } endS;
  fs::create_directories(home / "media/B");
  ASSERT_EQ(Run({"tvlink", "-w", "S:\\s", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-t", "-w", "T:\\x", "S:\\s"}), 0);
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\x", "D:\\B"}), 0);
  // S:\s made anew: the kernel keeps nothing of it, and the next look at
  // it reaches the daemon of S:.
  ASSERT_EQ(Run({"tvulink", "S:\\s", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-w", "S:\\s", "F:\\DATA"}), 0);
  pid_t s = zarvel::tvfs::ListenerPid(zarvel::tvfs::UnionSocketPath('S'));
  ASSERT_GT(s, 0);
  if (s == zarvel::tvfs::ListenerPid(zarvel::tvfs::UnionSocketPath('T')))
    GTEST_SKIP() << "S: is not mounted as a union here";
  ASSERT_TRUE(StopEveryThread(s));
  endS.stopped = s;

  // In a child, waited for within a generous bound (a call that hangs in
  // the kernel cannot be killed): its exit code is the call's errno.
  const std::string created = T("x/new").string();
  pid_t child = fork();
  if (child == 0) {
    int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    _exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 300 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++wait) usleep(100000);
  ASSERT_EQ(ended, child) << "the create hung";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EIO) << std::strerror(WEXITSTATUS(status));
  EXPECT_FALSE(fs::exists(home / "media/B/new")) << "the new file went to the second writable link";
}

}  // namespace
