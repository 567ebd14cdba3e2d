// TVFS drives as unions: what a drive shows, the same whether its links
// are symbolic links or a union mounted by its daemon; and what only the
// mounted union does (real directories, refused writes, a daemon that is
// killed or stuck).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "fuse_control.h"
#include "fuse_kept.h"
#include "fuse_table.h"
#include "fuse_wire.h"
#include "home_fixture.h"
#include "syscall_kill.h"
#include "tvstate.h"
#include "tvstore.h"
#include "union_fixture.h"

namespace {

TEST_P(BothModes, FirstLinkWinsByPositionThenOrderAndTheUsersEntriesWin) {
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA"}), 0);
  // CD1 first: its both, its Case.txt (CD2's case.TXT is the same name to
  // OS/2), its sub whole; the user's d.txt over CD2's.
  EXPECT_EQ(UnionView(T("cd")),
            "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = user's\nmine = mine\n"
            "sub/\nsub/inner = i1\nsub2/\nsub2/x = x\n");

  // Relinked at a later position, CD1 gives way to CD2 at once.
  ASSERT_EQ(Run({"tvlink", "-#5", "T:\\cd", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvulink", "T:\\cd", "E:\\DATA", "-#0"}), 0);
  EXPECT_EQ(UnionView(T("cd")),
            "a.txt = a1\nboth = from CD2\ncase.TXT = c2\nd.txt = user's\nmine = mine\n"
            "sub/\nsub/other = o2\nsub2/\nsub2/x = x\n");

  ASSERT_EQ(Run({"tvulink", "T:\\cd", "F:\\DATA"}), 0);
  EXPECT_EQ(UnionView(T("cd")),
            "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = user's\nmine = mine\n"
            "sub/\nsub/inner = i1\n");
}

TEST_P(BothModes, FilesOnlyLinksBringNoDirectories) {
  ASSERT_EQ(Run({"tvlink", "-x", "T:\\files", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-x", "T:\\files", "F:\\DATA"}), 0);
  EXPECT_EQ(UnionView(T("files")),
            "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = d2\n");
}

TEST_P(BothModes, AnEjectedMediumsDirectoryEmptiesAndComesBack) {
  ASSERT_EQ(Run({"tvlink", "T:\\new", "E:\\DATA"}), 0);
  std::string linked = UnionView(T("new"));
  EXPECT_EQ(linked, "Case.txt = c1\na.txt = a1\nboth = from CD1\nsub/\nsub/inner = i1\n");
  // What the monitor does on an eject, and on the medium's return.
  Eject('E');
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\new", "*"}), 0);
  EXPECT_FALSE(fs::exists(T("new")));
  Insert('E', "CD1");
  ASSERT_EQ(Run({"tvlink", "T:\\new", "E:\\DATA"}), 0);
  EXPECT_EQ(UnionView(T("new")), linked);
}

TEST_P(BothModes, UnmountLeavesOnlyTheUsersEntries) {
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\made\\deep", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  EXPECT_FALSE(zarvel::tvfs::IsMountPoint((home / "tvfs/T").string()));
  EXPECT_EQ(TreeSnapshot(T()).find(" -> "), std::string::npos) << TreeSnapshot(T());
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
  EXPECT_FALSE(fs::exists(home / "tvfs/T.state"));
}

TEST_P(BothModes, NothingIsMadeInPlaceOfALinkedDirectory) {
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  std::string before = UnionView(T());
  EXPECT_EQ(Run({"tvlink", "T:\\cd\\sub\\new", "F:\\DATA"}), 5);
  EXPECT_EQ(Run({"tvlink", "T:\\cd\\SUB", "F:\\DATA"}), 5) << "sub, as OS/2 compares names";
  EXPECT_EQ(UnionView(T()), before);
}

INSTANTIATE_TEST_SUITE_P(Mode, BothModes, ::testing::Values("links", "fuse"));

// ---- Only the mounted union --------------------------------------------

TEST_F(MountedUnion, LinkedDirectoriesAreRealDirectoriesAndNoLinkIsMade) {
  struct stat st {};
  ASSERT_EQ(lstat(T("cd/sub").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(lstat(T("cd/a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  zarvel::tvfs::DriveState state;
  ASSERT_TRUE(zarvel::tvfs::LoadDriveState('T', state));
  EXPECT_TRUE(state.unionMounted);
  for (const auto &[rel, dir] : state.dirs) EXPECT_TRUE(dir.madeLinks.empty()) << rel;
  // A listing holds "." and ".." as any directory's does, then the entries
  // once each.
  for (const fs::path &dir : {T(), T("cd"), T("cd/sub")}) {
    SCOPED_TRACE(dir);
    std::multiset<std::string> names;
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    EXPECT_EQ(names.count("."), 1u);
    EXPECT_EQ(names.count(".."), 1u);
    for (const std::string &n : names) EXPECT_EQ(names.count(n), 1u) << n;
  }
  // FIFOs of a source are not shown.
  ASSERT_EQ(mkfifo((home / "media/CD2/DATA/pipe").c_str(), 0644), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA"}), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(T("cd/pipe"))));
  unlink((home / "media/CD2/DATA/pipe").c_str());
}

TEST_F(MountedUnion, EveryChangeIsRefusedWithEROFS) {
  struct Case {
    const char *what;
    std::function<int()> call;  // -1 with errno set, as the call answers
  };
  auto opened = [](int fd) {
    if (fd >= 0) close(fd);
    return fd < 0 ? -1 : 0;
  };
  std::string file = T("cd/a.txt"), sub = T("cd/sub");
  const Case cases[] = {
      {"open for writing", [&] { return opened(open(file.c_str(), O_WRONLY)); }},
      {"truncate on open", [&] { return opened(open(file.c_str(), O_RDONLY | O_TRUNC)); }},
      {"create", [&] { return opened(open(T("cd/new").c_str(), O_WRONLY | O_CREAT, 0644)); }},
      {"mkdir in a linked directory", [&] { return mkdir(T("cd/sub/newdir").c_str(), 0755); }},
      {"unlink", [&] { return unlink(file.c_str()); }},
      {"rmdir", [&] { return rmdir(sub.c_str()); }},
      {"rename", [&] { return rename(file.c_str(), T("cd/moved").c_str()); }},
      {"symlink", [&] { return symlink("x", T("cd/ln").c_str()); }},
      {"chmod", [&] { return chmod(file.c_str(), 0600); }},
      {"truncate", [&] { return truncate(file.c_str(), 0); }},
      {"write in the user's entry", [&] { return opened(open(T("cd/mine").c_str(), O_WRONLY)); }},
  };
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, EROFS) << c.what << ": " << std::strerror(errno);
  }
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "a1");
}

TEST_F(MountedUnion, AKilledDaemonHangsNoReaderAndTheNextCommandStartsItAgain) {
  pid_t daemon = DaemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  std::string dir = T("cd");
  EXPECT_TRUE(EndsWithin(5, [&] {
    for (int i = 0; i < 50; ++i) {
      struct stat st {};
      stat(dir.c_str(), &st);  // fails or not: it must not hang
      usleep(10000);
    }
    return 0;
  }));
  // The next command starts the daemon again and finds a sound drive.
  ASSERT_EQ(Run({"tvlink", "T:\\other", "F:\\DATA"}), 0);
  EXPECT_NE(DaemonPid(), daemon);
  EXPECT_EQ(UnionView(T("other")), "both = from CD2\ncase.TXT = c2\nd.txt = d2\nsub/\nsub/other = o2\nsub2/\nsub2/x = x\n");
  EXPECT_EQ(UnionView(T("cd")), kCdShown);
  EXPECT_EQ(TreeSnapshot(T()).find(" -> "), std::string::npos) << "no symbolic link is made";
  EXPECT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
}

TEST_F(MountedUnion, ADaemonThatDiesTwiceWithinAMinuteLeavesTheDriveAsLinks) {
  const std::string cd = kCdShown;
  pid_t first = DaemonPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // Started again once...
  ASSERT_EQ(Run({"tvlink", "T:\\other", "F:\\DATA"}), 0);
  pid_t second = DaemonPid();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  // ...and not a second time: the drive shows its links as links.
  ASSERT_EQ(kill(second, SIGKILL), 0);
  ToolResult unlinked = RunTool({"tvulink", "T:\\other", "F:\\DATA"}, 30);
  ASSERT_EQ(unlinked.code, 0) << unlinked.err;
  EXPECT_LT(DaemonPid(), 0);
  EXPECT_FALSE(zarvel::tvfs::UnionSocketPresent('T'));
  EXPECT_FALSE(zarvel::tvfs::IsMountPoint((home / "tvfs/T").string()));
  zarvel::tvfs::DriveState state;
  ASSERT_TRUE(zarvel::tvfs::LoadDriveState('T', state));
  EXPECT_FALSE(state.unionMounted);
  struct stat st {};
  ASSERT_EQ(lstat(T("cd/a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a symbolic link again";
  EXPECT_EQ(UnionView(T("cd")), cd);
  EXPECT_TRUE(fs::is_directory(T("other")));
  EXPECT_EQ(UnionView(T("other")), "") << "the unlink went through";
  // The tools go on in links mode, and the drive unmounts as one of links.
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA"}), 0);
  EXPECT_EQ(UnionView(T("cd")),
            "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = user's\nmine = mine\nsub/\nsub/inner = i1\n"
            "sub2/\nsub2/x = x\n");
  EXPECT_LT(DaemonPid(), 0);
  EXPECT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
}

TEST_F(MountedUnion, ASourceInsideTheUnionItselfHangsNothing) {
  // The daemon would read its own union while it builds it: those reads
  // answer ELOOP, so the link brings nothing, and nothing waits.
  ToolResult r = RunTool({"tvlink", "-t", "T:\\loop", "T:\\cd"}, 20);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(EndsWithin(5, [&] { return UnionView(T("loop")).empty() ? 0 : 1; }));
  EXPECT_EQ(UnionView(T("cd")), kCdShown);
}

TEST_F(MountedUnion, AnEjectedMediumsEntriesGoWithoutACommand) {
  const std::string linked = kCdShown;
  const std::string own = "d.txt = user's\nmine = mine\n";
  ASSERT_EQ(UnionView(T("cd")), linked);
  // Waits (at most 10 s, a guard only) until the directory shows `want`.
  auto shows = [&](const std::string &want) {
    for (int i = 0; i < 200 && UnionView(T("cd")) != want; ++i) usleep(50000);
    return UnionView(T("cd"));
  };
  Eject('E');
  EXPECT_EQ(shows(own), own) << "the medium's directory still exists on the host, but E: no longer leads there";
  Insert('E', "CD2");
  EXPECT_EQ(shows(own), own) << "another medium in E: is not the linked one";
  Eject('E');
  Insert('E', "CD1");
  EXPECT_EQ(shows(linked), linked);
}

TEST_F(MountedUnion, EjectingWhileAFileIsOpenHangsNothingAndUnmountStillWorks) {
  int fd = open(T("cd/sub/inner").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string own = "d.txt = user's\nmine = mine\n";
  Eject('E');
  for (int i = 0; i < 200 && UnionView(T("cd")) != own; ++i) usleep(50000);
  EXPECT_EQ(UnionView(T("cd")), own) << "the medium's entries go while a file of it is open";
  EXPECT_FALSE(fs::exists(T("cd/sub/inner")));
  // The open file reads its data or fails; it does not wait.
  EXPECT_TRUE(EndsWithin(5, [&] {
    char buf[16];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    return (n == 2 && std::string(buf, 2) == "i1") || (n < 0 && errno == EIO) ? 0 : 1;
  }));
  ToolResult r = RunTool({"tvumount", "T:"}, 20);
  EXPECT_EQ(r.code, 0) << r.err;
  mounted = r.code != 0;
  EXPECT_FALSE(zarvel::tvfs::IsMountPoint((home / "tvfs/T").string()));
  EXPECT_TRUE(EndsWithin(5, [&] {
    char buf[16];
    (void)!pread(fd, buf, sizeof buf, 0);  // data or an error, as long as it ends
    return 0;
  })) << "after the unmount too";
  close(fd);
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
}

// A file of a read-only link that was just looked at is opened on its
// source when first read: threads reading it at once all read it whole,
// and one whose source left by then gets EIO, at once.
TEST_F(MountedUnion, AFileOpenedBeforeItIsReadReadsWholeOrFailsWithEIO) {
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + "\n";
  WriteFile("media/CD1/DATA/big", big);
  WriteFile("media/CD1/DATA/gone", "g");
  ASSERT_EQ(Run({"tvlink", "T:\\more", "E:\\DATA"}), 0);
  struct stat st {};
  ASSERT_EQ(stat(T("more/big").c_str(), &st), 0);
  ASSERT_EQ(stat(T("more/gone").c_str(), &st), 0);
  int fd = open(T("more/big").c_str(), O_RDONLY | O_CLOEXEC);
  int goneFd = open(T("more/gone").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(goneFd, 0);
  std::vector<std::string> read(8);
  std::vector<std::thread> readers;
  for (size_t t = 0; t < read.size(); ++t)
    readers.emplace_back([&, t] {
      std::vector<char> buf(big.size() + 1);
      ssize_t n = pread(fd, buf.data(), buf.size(), 0);
      if (n > 0) read[t].assign(buf.data(), static_cast<size_t>(n));
    });
  for (std::thread &t : readers) t.join();
  for (const std::string &r : read) EXPECT_TRUE(r == big) << r.size() << " bytes of " << big.size();
  fs::remove(home / "media/CD1/DATA/gone");
  EXPECT_TRUE(EndsWithin(5, [&] {
    char c;
    return pread(goneFd, &c, 1, 0) < 0 && errno == EIO ? 0 : 1;
  }));
  close(fd);
  close(goneFd);
  fs::remove(home / "media/CD1/DATA/big");
}

TEST_F(MountedUnion, AReaderSeesTheSetBeforeOrAfterEveryRelink) {
  auto names = [&] {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(T("cd"), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      out.insert(it->path().filename().string());
    return out;
  };
  const std::set<std::string> before = names();
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA"}), 0);
  const std::set<std::string> after = names();
  ASSERT_NE(before, after);
  ASSERT_EQ(Run({"tvulink", "T:\\cd", "F:\\DATA"}), 0);

  std::atomic<bool> done {false};
  std::atomic<int> reads {0}, torn {0};
  std::thread reader([&] {
    while (!done) {
      std::set<std::string> seen = names();
      if (seen != before && seen != after) ++torn;
      ++reads;
    }
  });
  int failures = 0;
  for (int i = 0; i < 200 && failures == 0; ++i) {
    failures += Run({"tvlink", "T:\\cd", "F:\\DATA"}) != 0;
    failures += Run({"tvulink", "T:\\cd", "F:\\DATA"}) != 0;
  }
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " listings";
  EXPECT_GT(reads.load(), 200);
}

// A tool run tells the daemon the directories it changed: the daemon reads
// and computes just those. A change it was not told of (a new file in the
// source of another directory) shows only once the whole state is read
// again, which a bare "reload" still asks for. The daemon also reads
// everything when the mount table changes, which other programs may do
// meanwhile: such a round is taken again.
TEST_F(MountedUnion, AReloadToldOneDirectoryLeavesTheOthersAsTheyWere) {
  ASSERT_EQ(Run({"tvlink", "T:\\two", "F:\\DATA"}), 0);
  const std::string two = "both = from CD2\ncase.TXT = c2\nd.txt = d2\n";
  const std::string twoBelow = "sub/\nsub/other = o2\nsub2/\nsub2/x = x\n";
  bool undisturbed = false;
  for (int round = 0; round < 10 && !undisturbed; ++round) {
    // Whatever was left for the daemon to read (the mount's own write of
    // the drive file, an earlier round) is read now.
    ASSERT_TRUE(zarvel::tvfs::TellUnion('T'));
    int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mounts, 0);
    char buf[4096];
    while (read(mounts, buf, sizeof buf) > 0) {}
    const std::string late = "late" + std::to_string(round) + ".txt";
    WriteFile("media/CD1/DATA/" + late, "late");
    sources = TreeSnapshot(home / "media");
    const bool linking = round % 2 == 0;
    ASSERT_EQ(Run({linking ? "tvlink" : "tvulink", "T:\\two", "E:\\DATA\\sub"}), 0);
    EXPECT_EQ(UnionView(T("two")), two + (linking ? "inner = i1\n" : "") + twoBelow);
    // Longer than the daemon waits for a message after a change of the
    // state files before it reads them all.
    usleep(800 * 1000);
    struct stat st {};
    const bool shown = lstat(T("cd/" + late).c_str(), &st) == 0;
    pollfd p {mounts, POLLPRI, 0};
    undisturbed = poll(&p, 1, 0) == 0;
    close(mounts);
    if (undisturbed) {
      EXPECT_FALSE(shown) << "cd was read again though it did not change";
    }
  }
  if (!undisturbed) GTEST_SKIP() << "the mount table changed in every round";
  EXPECT_TRUE(zarvel::tvfs::TellUnion('T'));
  EXPECT_EQ(ReadText(T("cd/late0.txt")), "late");
}

// A file of a read-only link that the kernel holds (its data and
// attributes) is opened again without the daemon opening it on its source:
// the attributes it told the kernel answer, and the file is opened there
// only if it is read. A reload that shows nothing new keeps them so; so
// does the moment after the mount, when the daemon would otherwise read
// the whole state again because the mount wrote it.
TEST_F(MountedUnion, AFileHeldByTheKernelIsNotOpenedOnItsSourceAfterAReloadThatChangesNothing) {
  struct Case {
    const char *what;
    const char *file;  // below T:\cd
    const char *text;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"a moment after the mount", "a.txt", "a1", [] { usleep(1000 * 1000); }},
      {"a reload that changes nothing", "sub/inner", "i1", [] { EXPECT_TRUE(zarvel::tvfs::TellUnion('T')); }},
  };
  // Reads the file whole through one descriptor; its node's number, which
  // tells whether the kernel still holds what it read.
  auto readHeld = [](const fs::path &file, ino_t &node) {
    std::string text;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    struct stat st {};
    node = fstat(fd, &st) == 0 ? st.st_ino : 0;
    close(fd);
    return text;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = T(std::string("cd/") + c.file);
    ino_t first = 0, again = 0;
    ASSERT_EQ(readHeld(file, first), c.text);
    c.meanwhile();
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const fs::path source = home / "media/CD1/DATA" / c.file;
    ASSERT_GE(inotify_add_watch(watch, source.c_str(), IN_OPEN), 0) << source;
    EXPECT_EQ(readHeld(file, again), c.text);
    alignas(inotify_event) char events[4096];
    const bool opened = read(watch, events, sizeof events) > 0;
    close(watch);
    // Another program that drops the kernel's caches (as some tests do)
    // makes it read the file anew.
    if (again != first) GTEST_SKIP() << "the kernel let go of the file meanwhile";
    EXPECT_FALSE(opened) << "the source file was opened again";
  }
}

// A journal that cannot be read is not taken for an empty one: the union
// keeps showing what it showed, and the tool learns that it failed.
TEST_F(MountedUnion, AReloadOfADamagedJournalKeepsWhatTheDirectoryShowed) {
  const std::string shown = UnionView(T("cd"));
  fs::path journal = zarvel::tvfs::JournalDir(home / "tvfs/T.state") / zarvel::tvfs::JournalName("cd");
  const std::string text = ReadText(journal);
  ASSERT_FALSE(text.empty()) << journal;
  WriteFile(fs::relative(journal, home).string(), "not a journal\n");
  const std::set<std::string> cd {"cd"};
  EXPECT_FALSE(zarvel::tvfs::TellUnion('T', &cd));
  EXPECT_FALSE(zarvel::tvfs::TellUnion('T'));
  EXPECT_EQ(UnionView(T("cd")), shown);
  WriteFile(fs::relative(journal, home).string(), text);
  EXPECT_TRUE(zarvel::tvfs::TellUnion('T', &cd));
  EXPECT_EQ(UnionView(T("cd")), shown);
}

// A listing too long for one reply is read in parts; readers that list
// one directory at once each get every entry once, and a link that brings
// more shows in the next listing.
TEST_F(MountedUnion, ALongListingReadInPartsByManyReadersHoldsEveryEntryOnce) {
  std::set<std::string> expected;
  for (int i = 0; i < 700; ++i) {
    std::string name = "entry-with-a-long-name-" + std::to_string(i);
    WriteFile("media/CD1/DATA/many/" + name, "");
    expected.insert(name);
  }
  ASSERT_EQ(Run({"tvlink", "T:\\big", "E:\\DATA\\many"}), 0);
  auto list = [&](std::multiset<std::string> &out) {
    DIR *d = opendir(T("big").c_str());
    if (!d) return;
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
    closedir(d);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::multiset<std::string>> seen(8);
    std::vector<std::thread> readers;
    for (auto &s : seen) readers.emplace_back([&list, &s] { list(s); });
    for (std::thread &t : readers) t.join();
    for (const auto &s : seen) EXPECT_EQ(std::set<std::string>(s.begin(), s.end()), expected);
    for (const auto &s : seen) EXPECT_EQ(s.size(), expected.size());
    // More names from another link: the kernel's copy of the listing goes.
    ASSERT_EQ(Run({"tvlink", "T:\\big", "F:\\DATA"}), 0);
    for (const char *n : {"both", "d.txt", "case.TXT", "sub", "sub2"}) expected.insert(n);
  }
  ASSERT_EQ(Run({"tvulink", "T:\\big", "F:\\DATA"}), 0);
  fs::remove_all(home / "media/CD1/DATA/many");
}

// -c merges a subdirectory that several -c links bring, all the way down;
// without -c on both sides it comes whole from the first link, and -x
// brings none.
TEST_F(UnionDrive, MergingLinksMergeSubdirectoriesRecursively) {
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  WriteFile("media/CD1/DATA/sub/deep/one", "1");
  WriteFile("media/CD2/DATA/sub/Deep/two", "2");  // deep, as OS/2 compares names
  WriteFile("media/CD2/DATA/sub/INNER", "I2");     // loses to CD1's inner
  WriteFile("media/CD2/DATA/sub/deep3/three", "3");
  sources = TreeSnapshot(home / "media");
  const std::string merged =
      "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = d2\nsub/\nsub/deep/\nsub/deep/one = 1\n"
      "sub/deep/two = 2\nsub/deep3/\nsub/deep3/three = 3\nsub/inner = i1\nsub/other = o2\nsub2/\nsub2/x = x\n";
  const std::string fromCd1 =
      "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = d2\nsub/\nsub/deep/\nsub/deep/one = 1\n"
      "sub/inner = i1\nsub2/\nsub2/x = x\n";
  const std::string fromCd2 =
      "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = d2\nsub/\nsub/Deep/\nsub/Deep/two = 2\n"
      "sub/INNER = I2\nsub/deep3/\nsub/deep3/three = 3\nsub/other = o2\nsub2/\nsub2/x = x\n";
  const struct {
    const char *first, *second;
    const std::string &shows;
  } cases[] = {
      {"-c", "-c", merged},
      {"-c", "", fromCd1},
      {"", "-c", fromCd1},
      {"-cx", "-c", fromCd2},  // the first brings no directory at all
  };
  int i = 0;
  for (const auto &c : cases) {
    std::string dir = "T:\\m" + std::to_string(i++);
    Words first = {"tvlink"}, second = {"tvlink"};
    for (char o : std::string(c.first)) if (o != '-') first.push_back(std::string("-") + o);
    for (char o : std::string(c.second)) if (o != '-') second.push_back(std::string("-") + o);
    first.insert(first.end(), {dir, "E:\\DATA"});
    second.insert(second.end(), {dir, "F:\\DATA"});
    ASSERT_EQ(Run(first), 0);
    ASSERT_EQ(Run(second), 0);
    fs::path d = T(dir.substr(3));
    EXPECT_EQ(UnionView(d), c.shows) << c.first << " " << c.second;
  }
  // In the merged directory a name spelt otherwise than its winner is that
  // winner, and the merge follows a relink at once.
  EXPECT_EQ(ReadText(T("m0/sub/Deep/two")), "2");
  EXPECT_EQ(ReadText(T("m0/sub/INNER")), "i1");
  ASSERT_EQ(Run({"tvulink", "T:\\m0", "E:\\DATA"}), 0);
  EXPECT_EQ(UnionView(T("m0/sub")), "Deep/\nDeep/two = 2\nINNER = I2\ndeep3/\ndeep3/three = 3\nother = o2\n");
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\m0", "E:\\DATA"}), 0);
  EXPECT_EQ(UnionView(T("m0/sub")),
            "Deep/\nDeep/one = 1\nDeep/two = 2\nINNER = I2\ndeep3/\ndeep3/three = 3\nother = o2\n")
      << "CD2 now first: its names win; CD1's deep merges into its Deep";
}

// The names of directory `dir` that are `name` as OS/2 compares names
// (ASCII letters in any case), as its listing gives them.
std::set<std::string> NamesLike(const fs::path &dir, const std::string &name) {
  std::set<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return {"(cannot list: " + std::string(std::strerror(errno)) + ")"};
  while (dirent *e = readdir(d))
    if (strcasecmp(e->d_name, name.c_str()) == 0) out.insert(e->d_name);
  closedir(d);
  return out;
}

// Names that differ in case only, side by side in one place: the listing
// shows one of them, the first in byte order, and every spelling of the
// name, the other's own exact one too, is that entry (as on a drive of
// symbolic links, where the other is never reached through the drive).
// The same at a drive's directory, in a directory merged by -c, and
// beneath the mount.
TEST_F(UnionDrive, OfNamesThatDifferInCaseOnlyOneShowsAndEverySpellingIsIt) {
  WriteMap("D: fixed " + (home / "media").string() + "\nE: removable sim\nF: removable sim\n");
  const struct {
    const char *what;
    const char *twins;  // the directory holding both, below the home
    const char *shown;  // where the union shows them, below T:
  } places[] = {
      {"a link's own directory", "media/TW", "top"},
      {"one layer of a directory merged by -c", "media/M1/sub", "merged/sub"},
      {"beneath the mount, a directory with links", "tvfs/T/cd", "cd"},
      {"beneath the mount, below the directories of the state", "tvfs/T/cd/own", "cd/own"},
  };
  for (const auto &p : places) {
    WriteFile(std::string(p.twins) + "/Foo", "upper");
    WriteFile(std::string(p.twins) + "/foo", "lower");
  }
  WriteFile("media/M2/sub/FOO", "a later layer's");
  WriteFile("media/M2/sub/x", "x");
  sources = TreeSnapshot(home / "media");
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"tvlink", "T:\\top", "D:\\TW"}), 0);
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\merged", "D:\\M1"}), 0);
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\merged", "D:\\M2"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  for (const auto &p : places) {
    SCOPED_TRACE(p.what);
    fs::path dir = T(p.shown);
    EXPECT_EQ(NamesLike(dir, "foo"), std::set<std::string>{"Foo"});
    struct stat shown {};
    ASSERT_EQ(stat((dir / "Foo").c_str(), &shown), 0) << std::strerror(errno);
    for (const char *spelling : {"Foo", "foo", "FOO", "fOo"}) {
      SCOPED_TRACE(spelling);
      EXPECT_EQ(ReadText(dir / spelling), "upper");
      struct stat st {};
      ASSERT_EQ(stat((dir / spelling).c_str(), &st), 0) << std::strerror(errno);
      EXPECT_EQ(st.st_size, shown.st_size);
      EXPECT_EQ(st.st_mtim.tv_nsec, shown.st_mtim.tv_nsec);
    }
  }
  EXPECT_EQ(UnionView(T("merged/sub")), "Foo = upper\nx = x\n");
}

// Writes into a merged directory go to the first writable link that holds
// it; a rename stays inside one link.
TEST_F(UnionDrive, WritesIntoAMergedDirectoryGoToItsFirstWritableLink) {
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  WriteMap("D: fixed " + (home / "media").string() + "\nE: removable sim\nF: removable sim\n");
  WriteFile("media/A/s/a", "a");
  WriteFile("media/B/s/b", "b");
  WriteFile("media/B/s/t/deep", "d");
  ASSERT_EQ(Run({"tvlink", "-c", "T:\\x", "D:\\A"}), 0);
  ASSERT_EQ(Run({"tvlink", "-c", "-w", "T:\\x", "D:\\B"}), 0);
  std::ofstream(T("x/s/new")) << "n";
  EXPECT_TRUE(fs::exists(home / "media/B/s/new")) << "A is read-only: the new file goes to B";
  EXPECT_EQ(mkdir(T("x/s/t/nd").c_str(), 0755), 0);
  EXPECT_TRUE(fs::is_directory(home / "media/B/s/t/nd"));
  errno = 0;
  EXPECT_EQ(unlink(T("x/s/a").c_str()), -1);
  EXPECT_EQ(errno, EROFS) << std::strerror(errno);
  EXPECT_EQ(rename(T("x/s/b").c_str(), T("x/s/t/b").c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(UnionView(T("x")), "s/\ns/a = a\ns/new = n\ns/t/\ns/t/b = b\ns/t/deep = d\ns/t/nd/\n");
  EXPECT_TRUE(fs::exists(home / "media/A/s/a"));
  sources = TreeSnapshot(home / "media");
}

TEST_F(MountedUnion, AChangeOfTheStateThatNoMessageTellsShowsSoon) {
  // Written as the tools write it, without telling the daemon.
  {
    zarvel::tvfs::DriveStore store;
    ASSERT_TRUE(store.Open('T'));
    ASSERT_TRUE(store.LoadAll());
    zarvel::tvfs::Link l;
    l.seq = store.state.nextSeq++;
    l.source = "F:\\DATA";
    l.sourceHost = (home / "media/CD2/DATA").string();
    store.state.dirs["cd"].links.push_back(l);
    ASSERT_TRUE(store.Save(zarvel::tvfs::Durability::Written));
  }
  const std::string both =
      "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = user's\nmine = mine\nsub/\nsub/inner = i1\n"
      "sub2/\nsub2/x = x\n";
  // Waits at most 10 s (a guard only) for the daemon to notice.
  for (int i = 0; i < 200 && UnionView(T("cd")) != both; ++i) usleep(50000);
  EXPECT_EQ(UnionView(T("cd")), both);
}

// A file deleted on a source behind the union's back is gone once the
// kernel may no longer keep what it was told of it: its name, its
// attributes and the listing that held it. The one case that waits that
// long (about 31 s); ctest runs it beside the others.
TEST_F(MountedUnion, AFileDeletedOnItsSourceIsGoneOnceTheKernelMayKeepItNoLonger) {
  struct stat st {};
  ASSERT_EQ(stat(T("cd/a.txt").c_str(), &st), 0);
  EXPECT_EQ(ReadText(T("cd/a.txt")), "a1");
  ASSERT_EQ(NamesLike(T("cd"), "a.txt"), std::set<std::string>{"a.txt"});
  ASSERT_TRUE(fs::remove(home / "media/CD1/DATA/a.txt"));
  sources = TreeSnapshot(home / "media");
  std::this_thread::sleep_for(std::chrono::duration<double>(zarvel::tvfs::kEntryTimeout + 1));
  errno = 0;
  EXPECT_NE(stat(T("cd/a.txt").c_str(), &st), 0);
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
  EXPECT_EQ(NamesLike(T("cd"), "a.txt"), std::set<std::string>{});
  EXPECT_EQ(UnionView(T("cd")),
            "Case.txt = c1\nboth = from CD1\nd.txt = user's\nmine = mine\nsub/\nsub/inner = i1\n");
}


// The kernel keeps a directory's listing for as long as the directory's
// time stays what it was when the listing was read, and a listing read
// from the table just before a reload may reach the kernel's cache after
// the reload told it to drop what it kept. So a directory whose listing a
// reload changed shows a later time from then on, even where neither its
// own time nor its sources' changed; one whose listing stayed keeps it.
TEST_F(MountedUnion, ADirectoryWhoseListingAReloadChangedShowsALaterTime) {
  auto timeOf = [](const fs::path &dir) {
    struct stat st {};
    EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
    return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  };
  const auto before = timeOf(T("cd"));
  ASSERT_EQ(Run({"tvlink", "T:\\cd2", "F:\\DATA"}), 0);
  EXPECT_EQ(timeOf(T("cd")), before) << "a reload of other directories";
  // CD2 brings sub2 into T:\cd; the rest of what it holds loses to CD1
  // and to the user's entries.
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA"}), 0);
  ASSERT_TRUE(fs::is_directory(T("cd/sub2")));
  EXPECT_GT(timeOf(T("cd")), before) << "a reload that changed what T:\\cd lists";
}

// A source that never answers: the union of a second drive, S:, whose
// daemon is stopped. Reads through T: of that source end with EIO once
// its deadline passed, and the other links of T: keep working.
TEST_F(MountedUnion, AStuckSourceGivesEIOAndTheOtherLinksKeepWorking) {
  ASSERT_EQ(Run({"tvmount", "S:"}), 0);
  SecondDrive unmountS;
  ASSERT_EQ(Run({"tvlink", "S:\\s", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-t", "T:\\stuck", "S:\\s"}), 0);
  pid_t s = DaemonPid('S');
  ASSERT_GT(s, 0);
  if (s == DaemonPid('T')) GTEST_SKIP() << "S: is not mounted as a union here";
  ASSERT_TRUE(StopEveryThread(s));
  unmountS.stopped = s;

  // Below the names T: shows of the source, so that nothing of them is in
  // the kernel's caches (of T: or of S:).
  std::string file = T("stuck/sub/other"), other = T("stuck/sub2/x");
  EXPECT_TRUE(EndsWithin(20, [&] {
    struct stat st {};
    return stat(file.c_str(), &st) == -1 && errno == EIO ? 0 : 1;
  })) << "past its deadline the stuck source answers EIO";
  // The tools go on; a reload keeps what the stuck source showed, whose
  // calls answer EIO from then on.
  EXPECT_TRUE(EndsWithin(10, [&] { return Run({"tvlink", "T:\\more", "F:\\DATA"}) == 0 ? 0 : 1; }))
      << "the tools work on";
  EXPECT_TRUE(EndsWithin(20, [&] {
    int fd = open(other.c_str(), O_RDONLY);
    if (fd >= 0) close(fd);
    return fd < 0 && errno == EIO ? 0 : 1;
  })) << "the source fails from then on";
  EXPECT_TRUE(ShowsWithin(10, T("cd"), kCdShown)) << "the other links work on";
}

// A tmpfs mounted at `point` (made first) for the length of a test, where
// the test may mount; `why` tells why not.
struct TmpfsMount {
  explicit TmpfsMount(const fs::path &at) : point(at) {
    fs::create_directories(point);
    mounted = mount("zarvel-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    if (!mounted) why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted) umount2(point.c_str(), MNT_DETACH);
  }
  fs::path point;
  bool mounted = false;
  std::string why;
};

// A mount elsewhere on the machine leaves the union as it was; one over a
// link's source shows it anew at once, and so does its unmount.
TEST_F(MountedUnion, OnlyAMountOverALinksSourceShowsTheUnionAnew) {
  const std::string shown = kCdShown;
  ASSERT_EQ(UnionView(T("cd")), shown);
  // The daemon looks again at state files a moment (300 ms) after they
  // changed, and the link of the set-up changed some: that is over first.
  usleep(1000000);
  // A name the source gets behind the union's back: it shows only when the
  // union is shown anew.
  WriteFile("media/CD1/DATA/late", "l");
  {
    TmpfsMount elsewhere(home / "mnt/elsewhere");
    if (!elsewhere.mounted) GTEST_SKIP() << elsewhere.why;
    usleep(500000);
    EXPECT_EQ(UnionView(T("cd")), shown) << "a mount elsewhere showed the union anew";
  }
  const std::string own = "d.txt = user's\nmine = mine\n";
  {
    TmpfsMount over(home / "media/CD1");
    ASSERT_TRUE(over.mounted) << over.why;
    for (int i = 0; i < 200 && UnionView(T("cd")) != own; ++i) usleep(50000);
    EXPECT_EQ(UnionView(T("cd")), own) << "a mount over the source";
  }
  const std::string later = "Case.txt = c1\na.txt = a1\nboth = from CD1\nd.txt = user's\nlate = l\nmine = mine\nsub/\nsub/inner = i1\n";
  for (int i = 0; i < 200 && UnionView(T("cd")) != later; ++i) usleep(50000);
  // Whether the daemon's table or only the kernel's copy of the listing
  // lags, and whether the source is reached again.
  EXPECT_EQ(UnionView(T("cd")), later)
      << "its unmount (the daemon's table brings a.txt: " << zarvel::tvfs::UnionBrings('T', "cd", "a.txt")
      << "; the source shows it: " << fs::exists(home / "media/CD1/DATA/a.txt") << ")";
  fs::remove(home / "media/CD1/DATA/late");
}

// A medium that is unmounted leaves its mount point behind, an empty
// directory still reached by the drive's path: the link brings nothing
// then, and nothing written through the union lands in that directory.
TEST_F(UnionDrive, AnUnmountedMediumsEmptyMountPointTakesNoWrite) {
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  const fs::path point = home / "mnt/medium";
  TmpfsMount unmount(point);
  if (!unmount.mounted) GTEST_SKIP() << unmount.why;
  std::ofstream(point / "f") << "f";
  fs::create_directories(point / "sub");
  // A fixed drive: its directory is there whether or not a medium is
  // mounted on it.
  WriteMap("D: fixed " + point.string() + "\nE: removable sim\nF: removable sim\n");
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\med", "D:\\"}), 0);
  ASSERT_EQ(UnionView(T("med")), "f = f\nsub/\n");

  // No descriptor of the medium is held: it unmounts at once.
  ASSERT_EQ(umount2(point.c_str(), 0), 0) << std::strerror(errno);
  unmount.mounted = false;
  ASSERT_TRUE(fs::is_directory(point));
  auto opened = [](int fd) {
    if (fd >= 0) close(fd);
    return fd < 0 ? -1 : 0;
  };
  const struct {
    const char *what;
    std::function<int()> call;  // -1 with errno set, or 0
  } cases[] = {
      {"create", [&] { return opened(open(T("med/new").c_str(), O_WRONLY | O_CREAT, 0644)); }},
      {"mkdir", [&] { return mkdir(T("med/nd").c_str(), 0755); }},
      {"write", [&] { return opened(open(T("med/f").c_str(), O_WRONLY | O_CREAT, 0644)); }},
      {"create below", [&] { return opened(open(T("med/sub/new").c_str(), O_WRONLY | O_CREAT, 0644)); }},
      {"rename", [&] { return rename(T("med/f").c_str(), T("med/g").c_str()); }},
  };
  // Right away (before the union has seen the mount table change), and
  // once it has.
  for (int round = 0; round < 2; ++round) {
    for (const auto &c : cases) {
      errno = 0;
      EXPECT_EQ(c.call(), -1) << c.what << " (round " << round << ")";
      EXPECT_NE(errno, 0) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(point)) << "the mount point took a write";
    for (int i = 0; i < 200 && !UnionView(T("med")).empty(); ++i) usleep(50000);
    EXPECT_EQ(UnionView(T("med")), "") << "the link brings nothing";
  }
}

TEST_F(MountedUnion, ForcedUnmountDoesNotWaitForAStuckDaemon) {
  pid_t daemon = DaemonPid();
  ASSERT_GT(daemon, 0);
  // Held by a descriptor: `tvumount -f` ends the daemon, and its number may
  // be another process's by the time it is signalled below.
  int held = static_cast<int>(syscall(SYS_pidfd_open, daemon, 0));
  ASSERT_TRUE(StopEveryThread(daemon));
  ToolResult r = RunTool({"tvumount", "T:", "-f"}, 20);
  if (held >= 0) {
    syscall(SYS_pidfd_send_signal, held, SIGKILL, nullptr, 0);
    syscall(SYS_pidfd_send_signal, held, SIGCONT, nullptr, 0);
    close(held);
  }
  EXPECT_EQ(r.code, 0) << r.err;
  mounted = r.code != 0;
  EXPECT_FALSE(zarvel::tvfs::IsMountPoint((home / "tvfs/T").string()));
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
}

// The access table: every change through a link of each mode, and what it
// leaves in the link's source.
TEST_F(UnionDrive, WritesGoThroughWritableLinksOnly) {
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  struct Op {
    const char *what;
    std::function<int(const fs::path &dir)> call;  // -1 with errno set, or 0
  };
  auto opened = [](int fd) {
    if (fd >= 0) close(fd);
    return fd < 0 ? -1 : 0;
  };
  const Op ops[] = {
      {"write", [&](const fs::path &d) { return opened(open((d / "w.txt").c_str(), O_WRONLY | O_APPEND)); }},
      {"truncate", [&](const fs::path &d) { return truncate((d / "t.txt").c_str(), 0); }},
      {"chmod", [&](const fs::path &d) { return chmod((d / "t.txt").c_str(), 0600); }},
      {"create", [&](const fs::path &d) { return opened(open((d / "n.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
      {"create below", [&](const fs::path &d) { return opened(open((d / "sub/n.txt").c_str(), O_WRONLY | O_CREAT, 0644)); }},
      {"mkdir", [&](const fs::path &d) { return mkdir((d / "nd").c_str(), 0755); }},
      {"unlink", [&](const fs::path &d) { return unlink((d / "u.txt").c_str()); }},
      {"rmdir", [&](const fs::path &d) { return rmdir((d / "empty").c_str()); }},
      {"rename", [&](const fs::path &d) { return rename((d / "r.txt").c_str(), (d / "sub/r2.txt").c_str()); }},
  };
  const struct {
    const char *option;
    bool writes;
  } modes[] = {{"", false}, {"-r", false}, {"-w", true}, {"-rw", true}};
  int i = 0;
  for (const auto &mode : modes) {
    std::string medium = "W" + std::to_string(i);
    for (const char *f : {"w.txt", "t.txt", "u.txt", "r.txt", "sub/g"}) WriteFile("media/" + medium + "/" + f, f);
    fs::create_directories(home / "media" / medium / "empty");
    std::string dir = "T:\\d" + std::to_string(i++);
    Words link = {"tvlink"};
    if (*mode.option) link.push_back(mode.option);
    link.insert(link.end(), {dir, "D:\\" + medium});
    WriteMap("D: fixed " + (home / "media").string() + "\nE: removable sim\nF: removable sim\n");
    ASSERT_EQ(Run(link), 0) << mode.option;
    std::string source = TreeSnapshot(home / "media" / medium);
    fs::path d = T(dir.substr(3));
    for (const Op &op : ops) {
      errno = 0;
      int rc = op.call(d);
      if (mode.writes) {
        EXPECT_EQ(rc, 0) << mode.option << " " << op.what << ": " << std::strerror(errno);
      } else if (std::string(op.what) == "mkdir") {
        // Where no link writes, a new directory is the user's own, beneath.
        EXPECT_EQ(rc, 0) << mode.option << " " << op.what << ": " << std::strerror(errno);
        EXPECT_TRUE(fs::is_directory(d / "nd")) << mode.option;
      } else {
        EXPECT_EQ(rc, -1) << mode.option << " " << op.what;
        EXPECT_EQ(errno, EROFS) << mode.option << " " << op.what << ": " << std::strerror(errno);
      }
    }
    if (!mode.writes) {
      EXPECT_EQ(TreeSnapshot(home / "media" / medium), source) << mode.option << ": the source changed";
      continue;
    }
    // What went through is in the source, and the union shows it.
    fs::path src = home / "media" / medium;
    EXPECT_TRUE(fs::exists(src / "n.txt") && fs::exists(src / "sub/n.txt") && fs::is_directory(src / "nd"));
    EXPECT_FALSE(fs::exists(src / "u.txt") || fs::exists(src / "empty") || fs::exists(src / "r.txt"));
    EXPECT_TRUE(fs::exists(src / "sub/r2.txt"));
    EXPECT_EQ(fs::file_size(src / "t.txt"), 0u);
    EXPECT_EQ(UnionView(d), "n.txt = \nnd/\nsub/\nsub/g = sub/g\nsub/n.txt = \nsub/r2.txt = r.txt\n"
                            "t.txt = \nw.txt = w.txt\n");
  }
  // Sources touched on purpose: the fixture's check is for CD1 and CD2.
  sources = TreeSnapshot(home / "media");
}

TEST_F(UnionDrive, RenamesStayInOneLinkAndADeleteRemovesTheWinnerOnly) {
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  WriteMap("D: fixed " + (home / "media").string() + "\nE: removable sim\nF: removable sim\n");
  WriteFile("media/A/both", "from A");
  WriteFile("media/A/a.txt", "a");
  WriteFile("media/B/both", "from B");
  WriteFile("media/B/bsub/x", "x");
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\x", "D:\\A"}), 0);
  ASSERT_EQ(Run({"tvlink", "-w", "T:\\x", "D:\\B"}), 0);
  errno = 0;
  EXPECT_EQ(rename(T("x/a.txt").c_str(), T("x/bsub/a.txt").c_str()), -1);
  EXPECT_EQ(errno, EXDEV) << std::strerror(errno);
  errno = 0;
  EXPECT_EQ(unlink(T("x/missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
  EXPECT_EQ(UnionView(T("x")), "a.txt = a\nboth = from A\nbsub/\nbsub/x = x\n");
  ASSERT_EQ(unlink(T("x/both").c_str()), 0);
  EXPECT_EQ(UnionView(T("x")), "a.txt = a\nboth = from B\nbsub/\nbsub/x = x\n");
  EXPECT_FALSE(fs::exists(home / "media/A/both"));
  EXPECT_TRUE(fs::exists(home / "media/B/both"));
  sources = TreeSnapshot(home / "media");
}

// ---- The table the daemon shows ------------------------------------------

// A reload request carries any directory key, the root's too, and reads
// back as it was written; what is not one is refused.
TEST(UnionMessages, AReloadRequestCarriesItsKeysExactly) {
  using zarvel::tvfs::ParseReloadRequest;
  using zarvel::tvfs::ReloadRequest;
  const std::vector<std::set<std::string>> cases = {
      {""}, {"cd"}, {"", "a/b", "with space"}, {"100%", "%0A", "line\nend", "cr\rx", "%25"}};
  for (const std::set<std::string> &keys : cases) {
    std::string text = ReloadRequest(keys);
    bool all = true;
    std::set<std::string> back;
    ASSERT_TRUE(ParseReloadRequest(text, all, back)) << text;
    EXPECT_FALSE(all) << text;
    EXPECT_EQ(back, keys) << text;
  }
  bool all = false;
  std::set<std::string> back {"x"};
  ASSERT_TRUE(ParseReloadRequest("reload", all, back));
  EXPECT_TRUE(all);
  EXPECT_TRUE(back.empty());
  for (const char *bad : {"root", "reloads", "reload x", "reload\n%2", "reload\nbad%zz"})
    EXPECT_FALSE(ParseReloadRequest(bad, all, back)) << bad;
  std::string rel, name;
  ASSERT_TRUE(zarvel::tvfs::ParseShowsRequest(zarvel::tvfs::ShowsRequest("a\nb/%", "N\rAME"), rel, name));
  EXPECT_EQ(rel, "a\nb/%");
  EXPECT_EQ(name, "N\rAME");
  EXPECT_FALSE(zarvel::tvfs::ParseShowsRequest("shows\nonly", rel, name));
  // Keys that do not fit in one message ask for nothing: the whole state
  // is asked for instead.
  std::set<std::string> many;
  for (int i = 0; i < 2000; ++i) many.insert(std::string(40, 'k') + std::to_string(i));
  EXPECT_TRUE(ReloadRequest(many).empty());
}

TEST_F(UnionDrive, TableChangesNameExactlyWhatShowsSomethingElse) {
  using namespace zarvel::tvfs;
  int beneath = open(T().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(beneath, 0);
  // CD1 is in E:, CD2 in F:.
  auto link = [&](uint64_t seq, const std::string &medium) {
    Link l;
    l.seq = seq;
    l.source = medium == "CD1" ? "E:\\DATA" : "F:\\DATA";
    l.sourceHost = (home / "media" / medium / "DATA").string();
    return l;
  };
  DriveState one;
  one.dirs["cd"].links = {link(1, "CD1")};
  DriveState two = one;
  two.dirs["cd"].links.push_back(link(2, "CD2"));
  two.dirs["cd/made"].made = true;
  UnionTable a = UnionTable::Build(beneath, one), b = UnionTable::Build(beneath, two);

  using Changes = std::vector<std::pair<std::string, std::string>>;
  // CD2 adds sub2 and (the user's d.txt winning) nothing else; a new
  // directory of the state is a change of its parent.
  EXPECT_EQ(UnionTable::Changes(a, b), (Changes{{"cd", "made"}, {"cd", "sub2"}}));
  EXPECT_EQ(UnionTable::Changes(b, a), (Changes{{"cd", "made"}, {"cd", "sub2"}}));
  EXPECT_TRUE(UnionTable::Changes(a, a).empty());

  // What resolves where: the user's entry beneath, the winner's source.
  UnionOrigin o;
  ASSERT_TRUE(b.Resolve(beneath, "cd/d.txt", o));
  EXPECT_EQ(o, (UnionOrigin{true, "cd/d.txt"}));
  ASSERT_TRUE(b.Resolve(beneath, "cd/sub/inner", o));
  EXPECT_FALSE(o.beneath);
  EXPECT_EQ(o.path, (home / "media/CD1/DATA/sub").string() + "/inner");
  EXPECT_FALSE(o.writable) << "linked without -w";
  // What the links bring, as OS/2 compares names; the user's own entries
  // are not asked about.
  EXPECT_TRUE(b.BringsName("cd", "SUB2"));
  EXPECT_TRUE(b.BringsName("cd", "case.txt"));
  EXPECT_FALSE(a.BringsName("cd", "sub2"));
  EXPECT_FALSE(b.BringsName("", "cd"));
  // A subdirectory comes whole from one link: CD2's sub/other is not there.
  ASSERT_TRUE(b.Resolve(beneath, "cd/sub/other", o));
  struct stat st {};
  EXPECT_FALSE(UnionTable::Stat(beneath, o, st)) << o.path;
  EXPECT_FALSE(b.Resolve(beneath, "cd/../cd/a.txt", o));

  // A link whose drive no longer leads to its source brings nothing.
  Eject('F');
  EXPECT_EQ(UnionTable::Changes(b, UnionTable::Build(beneath, two)), (Changes{{"cd", "sub2"}}));
  close(beneath);
}

// A table computed anew for just the directories that changed is the
// table computed whole, and names the same changes, over random runs of
// links, unlinks and directories made and removed beneath.
TEST_F(UnionDrive, ATableComputedByStepsIsTheTableComputedWhole) {
  using namespace zarvel::tvfs;
  int beneath = open(T().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(beneath, 0);
  const std::vector<std::pair<std::string, std::string>> sourcesToLink = {
      {"E:\\DATA", "CD1/DATA"}, {"F:\\DATA", "CD2/DATA"}, {"E:\\DATA\\sub", "CD1/DATA/sub"},
      {"F:\\DATA\\sub2", "CD2/DATA/sub2"}};
  const std::vector<std::string> options = {"", "w", "c", "cw", "x"};
  // Directories of the state; those below others may be made beneath.
  const std::vector<std::string> dirs = {"", "cd", "cd/sub", "cd/sub2", "cd/sub/deep", "two"};
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    DriveState state;
    uint64_t seq = 1;
    UnionTable table = UnionTable::Build(beneath, state);
    for (int step = 0; step < 40; ++step) {
      const std::string rel = dirs[pick(dirs.size())];
      const std::string scene = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " in '" + rel + "'";
      switch (pick(4)) {
        case 0:
        case 1: {  // a link
          auto &[source, host] = sourcesToLink[pick(sourcesToLink.size())];
          Link l;
          l.seq = seq++;
          l.position = static_cast<unsigned>(pick(3));
          l.options = options[pick(options.size())];
          l.source = source;
          l.sourceHost = (home / "media" / host).string();
          state.dirs[rel].links.push_back(l);
          break;
        }
        case 2: {  // an unlink
          auto it = state.dirs.find(rel);
          if (it == state.dirs.end() || it->second.links.empty()) continue;
          it->second.links.erase(it->second.links.begin() + static_cast<long>(pick(it->second.links.size())));
          if (it->second.Empty()) state.dirs.erase(it);
          break;
        }
        default: {  // a directory made beneath, or removed again
          if (rel.empty() || rel == "two") continue;
          std::error_code ec;
          if (state.dirs.count(rel) && state.dirs[rel].made && state.dirs[rel].links.empty()) {
            if (!fs::remove(T(rel), ec)) continue;  // it holds one made below it
            state.dirs.erase(rel);
          } else if (!state.dirs.count(rel) || !state.dirs[rel].made) {
            if (!fs::create_directory(T(rel), ec)) continue;  // its parent is not there
            state.dirs[rel].made = true;
          }
          break;
        }
      }
      const std::set<std::string> rels = UnionTable::Affected({rel});
      UnionTable bySteps = table.WithDirectories(beneath, state, rels);
      UnionTable whole = UnionTable::Build(beneath, state);
      ASSERT_TRUE(bySteps == whole) << scene;
      EXPECT_EQ(UnionTable::Changes(table, bySteps, &rels), UnionTable::Changes(table, whole)) << scene;
      table = std::move(bySteps);
    }
    std::error_code ec;
    for (const char *made : {"cd/sub/deep", "cd/sub", "cd/sub2"}) fs::remove(T(made), ec);
  }
  close(beneath);
}

// Attributes the daemon kept answer only for the table and the path they
// were read for, and only as long as the kernel may keep them.
TEST(KeptAttributes, AnswerForTheirTableAndPathOnlyWhileTheyLast) {
  using zarvel::tvfs::KeptAttributes;
  using zarvel::tvfs::UnionTable;
  KeptAttributes kept;
  struct stat st {};
  st.st_size = 42;
  auto table = std::make_shared<const UnionTable>();
  kept.Keep(7, table, "/m/a", st, std::chrono::seconds(30));
  struct stat got {};
  ASSERT_TRUE(kept.Find(7, table, "/m/a", got));
  EXPECT_EQ(got.st_size, 42);
  EXPECT_FALSE(kept.Find(8, table, "/m/a", got));
  EXPECT_FALSE(kept.Find(7, table, "/m/b", got));
  EXPECT_FALSE(kept.Find(7, std::make_shared<const UnionTable>(), "/m/a", got));
  // A table freed and another made in its place, very likely at the same
  // address, is another table.
  table.reset();
  auto next = std::make_shared<const UnionTable>();
  EXPECT_FALSE(kept.Find(7, next, "/m/a", got));
  kept.Keep(9, next, "/m/c", st, std::chrono::seconds(0));
  EXPECT_FALSE(kept.Find(9, next, "/m/c", got));
}

}  // namespace
