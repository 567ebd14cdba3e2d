// A mounted union harms nothing it only shows: no create, truncate, append
// or rename through it reaches an entry that another entry hides, and it
// shows what links mode shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "home_fixture.h"
#include "tvstore.h"
#include "union_fixture.h"

namespace {

class UnionSafety : public UnionDrive {
 protected:
  // D: is the directory of the media: a test links any folder of it.
  void SetUp() override {
    UnionDrive::SetUp();
    WriteMap("D: fixed " + (home / "media").string() + "\nE: removable sim\nF: removable sim\n");
  }
  // Links `source` (a folder of the media) into T:\`dir` with `options`.
  void Link(const std::string &dir, const Words &options, const std::string &source) {
    Words words = {"tvlink"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"T:\\" + dir, "D:\\" + source});
    ASSERT_EQ(Run(words), 0) << dir << " " << source;
  }
  fs::path Media(const std::string &rel) { return home / "media" / rel; }
};

// What a write through the union may meet: a name that an entry other than
// a writable link's own wins, while the writable link holds a file of that
// name ("PRECIOUS") that the union does not show. Every way of writing to
// the name answers EROFS and changes nothing, in the sources or in what
// the union shows.
TEST_F(UnionSafety, NoWriteReachesAnEntryThatAnotherEntryHides) {
  struct Variant {
    const char *what;
    const char *sub;   // the directory of the drive written into, below the link's
    const char *name;  // the name written to
    // Makes the sources A and B (B: the writable link's) and the user's own
    // entries beneath the drive's directory `dir`, before the drive is
    // mounted; then links them.
    std::function<void(const std::string &dir, const std::string &a, const std::string &b)> make;
    std::function<void(const std::string &dir, const std::string &a, const std::string &b)> link;
  };
  auto readOnlyThenWritable = [this](const std::string &dir, const std::string &a, const std::string &b) {
    Link(dir, {"-r"}, a);
    Link(dir, {"-w"}, b);
  };
  const Variant variants[] = {
      {"a name an earlier link holds in another case", "", "readme.txt",
       [this](const std::string &, const std::string &a, const std::string &b) {
         WriteFile("media/" + a + "/README.TXT", "ro");
         WriteFile("media/" + b + "/readme.txt", "PRECIOUS");
         WriteFile("media/" + b + "/y", "y");
       },
       readOnlyThenWritable},
      {"a FIFO of an earlier link", "", "x",
       [this](const std::string &, const std::string &a, const std::string &b) {
         fs::create_directories(Media(a));
         ASSERT_EQ(mkfifo(Media(a + "/x").c_str(), 0644), 0);
         WriteFile("media/" + b + "/x", "PRECIOUS");
         WriteFile("media/" + b + "/y", "y");
       },
       readOnlyThenWritable},
      {"a read-only link that wins the name", "", "x",
       [this](const std::string &, const std::string &a, const std::string &b) {
         WriteFile("media/" + a + "/x", "ro");
         WriteFile("media/" + b + "/x", "PRECIOUS");
         WriteFile("media/" + b + "/y", "y");
       },
       readOnlyThenWritable},
      {"the user's own entry beneath, in another case", "", "KEEP.TXT",
       [this](const std::string &dir, const std::string &a, const std::string &b) {
         WriteFile("tvfs/T/" + dir + "/keep.txt", "user's");
         WriteFile("media/" + a + "/other", "o");
         WriteFile("media/" + b + "/KEEP.TXT", "PRECIOUS");
         WriteFile("media/" + b + "/y", "y");
       },
       readOnlyThenWritable},
      {"a subdirectory merged by -c, an earlier link's name in another case", "sub", "readme.txt",
       [this](const std::string &, const std::string &a, const std::string &b) {
         WriteFile("media/" + a + "/sub/README.TXT", "ro");
         WriteFile("media/" + b + "/sub/readme.txt", "PRECIOUS");
         WriteFile("media/" + b + "/sub/y", "y");
       },
       [this](const std::string &dir, const std::string &a, const std::string &b) {
         Link(dir, {"-c", "-r"}, a);
         Link(dir, {"-c", "-w"}, b);
       }},
  };
  struct Write {
    const char *what;
    std::function<int(const fs::path &dir, const char *name)> call;  // -1 with errno set, or 0
  };
  auto opened = [](int fd) {
    if (fd >= 0) close(fd);
    return fd < 0 ? -1 : 0;
  };
  const Write writes[] = {
      {"create (touch)",
       [&](const fs::path &d, const char *n) { return opened(open((d / n).c_str(), O_WRONLY | O_CREAT, 0644)); }},
      {"O_TRUNC open (>)",
       [&](const fs::path &d, const char *n) {
         return opened(open((d / n).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
       }},
      {"append (>>)",
       [&](const fs::path &d, const char *n) {
         return opened(open((d / n).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
       }},
      {"rename onto it",
       [](const fs::path &d, const char *n) { return rename((d / "y").c_str(), (d / n).c_str()); }},
  };

  // Every pair in a directory of its own, from sources of its own.
  struct Case {
    const Variant *variant;
    const Write *write;
    std::string dir, a, b;
  };
  std::vector<Case> cases;
  for (const Variant &v : variants)
    for (const Write &w : writes) {
      std::string id = "c" + std::to_string(cases.size());
      cases.push_back({&v, &w, id, id + "A", id + "B"});
      v.make(id, id + "A", id + "B");
    }
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  for (const Case &c : cases) c.variant->link(c.dir, c.a, c.b);
  const std::string sourcesBefore = TreeSnapshot(home / "media");
  // The drive's directory spelt in another case is the same directory.
  auto spellings = [](const std::string &dir) { return std::vector<std::string>{dir, "C" + dir.substr(1)}; };
  for (const Case &c : cases) {
    const std::string shown = UnionView(T(c.dir) / c.variant->sub);
    for (const std::string &spelt : spellings(c.dir)) {
      SCOPED_TRACE(std::string(c.variant->what) + ", " + c.write->what + ", in " + spelt);
      fs::path d = T(spelt) / c.variant->sub;
      EXPECT_EQ(UnionView(d), shown);
      errno = 0;
      int rc = c.write->call(d, c.variant->name);
      int err = errno;
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(err, EROFS) << std::strerror(err);
      EXPECT_EQ(UnionView(d), shown);
    }
  }
  EXPECT_EQ(TreeSnapshot(home / "media"), sourcesBefore) << "a source changed";
  // A new name still goes to the writable link.
  for (const Case &c : cases)
    for (const std::string &spelt : spellings(c.dir)) {
      std::string name = spelt == c.dir ? "new.txt" : "other new.txt";
      fs::path d = T(spelt) / c.variant->sub;
      EXPECT_EQ(opened(open((d / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0)
          << spelt << ": " << std::strerror(errno);
      EXPECT_TRUE(fs::exists(Media(c.b) / c.variant->sub / name)) << spelt;
    }
  sources = TreeSnapshot(home / "media");
}

// The user's own directories, those no link brings, are made and removed
// through the drive in either mode; a directory the tools know stays.
class OwnDirectories : public UnionSafety, public ::testing::WithParamInterface<const char *> {};

TEST_P(OwnDirectories, AreMadeAndRemovedThroughTheDrive) {
  std::string why;
  if (!MountIn(GetParam(), why)) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  for (const fs::path &own : {T("own"), T("cd/own"), T("cd/own/deeper")}) {
    SCOPED_TRACE(own);
    EXPECT_EQ(mkdir(own.c_str(), 0755), 0) << std::strerror(errno);
    EXPECT_TRUE(fs::is_directory(own));
  }
  errno = 0;
  EXPECT_EQ(rmdir(T("cd/own").c_str()), -1) << "not empty";
  EXPECT_EQ(errno, ENOTEMPTY) << std::strerror(errno);
  for (const fs::path &own : {T("cd/own/deeper"), T("cd/own"), T("own")}) {
    SCOPED_TRACE(own);
    EXPECT_EQ(rmdir(own.c_str()), 0) << std::strerror(errno);
    EXPECT_FALSE(fs::exists(own));
  }
  EXPECT_EQ(rmdir(T("cd").c_str()), -1) << "a directory the tools made, with links";
  EXPECT_EQ(UnionView(T("cd")), kCdShown);
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n") << "nothing of them is left";
}

INSTANTIATE_TEST_SUITE_P(Mode, OwnDirectories, ::testing::Values("links", "fuse"));

// rmdir of a directory that -c links merge removes nothing while the
// union shows an entry in it, whichever link brings that entry.
TEST_F(UnionSafety, AMergedDirectoryThatShowsEntriesIsNotEmpty) {
  WriteFile("media/A/sub/keep", "k");
  fs::create_directories(Media("B/sub"));
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  Link("m", {"-c", "-w"}, "B");
  Link("m", {"-c", "-r"}, "A");
  errno = 0;
  EXPECT_EQ(rmdir(T("m/sub").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY) << std::strerror(errno);
  EXPECT_TRUE(fs::is_directory(Media("B/sub"))) << "the writable link's part stays";
  EXPECT_EQ(UnionView(T("m")), "sub/\nsub/keep = k\n");
  sources = TreeSnapshot(home / "media");
}

// Whether directory `dir` takes new entries by its permissions.
bool TakesNewEntries(const fs::path &dir) {
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// Without a union nothing new lands in the drive's own directories in place
// of a source: a directory the tools made for a link that writes through
// refuses new entries while its links are symbolic links, and its files
// still lead to the source; the tools still change and remove it.
class WritableWithoutUnion : public UnionSafety, public ::testing::WithParamInterface<const char *> {};

TEST_P(WritableWithoutUnion, ADirectoryThatWritesThroughTakesNothingBeneath) {
  WriteFile("media/W/f", "f");
  WriteFile("media/W2/g", "g");
  ASSERT_EQ(chmod(T("cd").c_str(), 0750), 0);
  std::string why;
  if (!MountIn(GetParam(), why)) GTEST_SKIP() << why;
  Link("w", {"-w"}, "W");
  Link("w\\deep", {"-rw"}, "W2");
  Link("r", {"-r"}, "W2");
  Link("cd", {"-w"}, "W");
  const bool links = std::string(GetParam()) == "links";
  EXPECT_EQ(TakesNewEntries(T("w")), !links);
  EXPECT_EQ(TakesNewEntries(T("w/deep")), !links);
  EXPECT_EQ(TakesNewEntries(T("cd")), !links) << "the user's own directory";
  EXPECT_TRUE(TakesNewEntries(T("r"))) << "no link of it writes";
  ASSERT_EQ(Run({"tvulink", "T:\\cd", "D:\\W"}), 0);
  struct stat st {};
  ASSERT_EQ(stat(T("cd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "as it was";
  std::ofstream(T("w/f")) << "changed";
  EXPECT_EQ(ReadText(Media("W/f")), "changed");
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\w\\deep", "*"}), 0);
  EXPECT_FALSE(fs::exists(T("w/deep")));
  ASSERT_EQ(Run({"tvlink", "T:\\w\\deep", "D:\\W2"}), 0);
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
  sources = TreeSnapshot(home / "media");
}

INSTANTIATE_TEST_SUITE_P(Mode, WritableWithoutUnion, ::testing::Values("links", "fuse"));

// The same for an ordinary user, whom the permissions bind: nothing new
// is made in the directory, and the user's tools still change it and
// remove it.
TEST_F(UnionSafety, AnOrdinaryUserMakesNothingInADirectoryThatWritesThroughWithoutUnion) {
  const passwd *pw = getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  WriteFile("media/W/f", "f");
  WriteFile("media/W2/g", "g");
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it)
    ASSERT_EQ(lchown(it->path().c_str(), pw->pw_uid, pw->pw_gid), 0) << it->path();
  ASSERT_EQ(chown(home.c_str(), pw->pw_uid, pw->pw_gid), 0);
  const fs::path w = T("w");
  // The steps as the user, in a child: 0, or the number of the step that
  // failed. The child's environment names the copies, so the tests after
  // this one in the same process still run the build's own commands.
  pid_t pid = fork();
  if (pid == 0) {
    UseCopiesForAnotherUser(home / "userbuild", {"tvmount", "tvumount", "tvlink", "tvulink"});
    setenv("ZARVEL_TVFS_MODE", "links", 1);
    if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(100);
    int step = 0;
    auto check = [&step](bool ok) {
      ++step;
      if (!ok) _exit(step);
    };
    check(RunTool({"tvmount", "T:"}, 30).code == 0);
    check(RunTool({"tvlink", "-w", "T:\\w", "D:\\W"}, 30).code == 0);
    check(RunTool({"tvlink", "-rw", "T:\\w\\deep", "D:\\W2"}, 30).code == 0);
    int fd = open((w / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    check(fd < 0 && errno == EACCES);
    check(mkdir((w / "deep/newdir").c_str(), 0755) != 0 && errno == EACCES);
    check(access((w / "f").c_str(), W_OK) == 0 && access((home / "media/W/f").c_str(), W_OK) == 0);
    check(RunTool({"tvulink", "-d", "T:\\w\\deep", "*"}, 30).code == 0 && !fs::exists(w / "deep"));
    check(RunTool({"tvlink", "-w", "T:\\w\\deep2", "D:\\W2"}, 30).code == 0);
    check(RunTool({"tvumount", "T:"}, 30).code == 0 && !fs::exists(w));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed, counted from 1";
  sources = TreeSnapshot(home / "media");
}

// A symbolic link of a source leads where it leads on the source, in
// either mode: also where another link shows an entry of the name its
// target passes through, and where its target climbs above the link's
// source directory.
class SourceLinks : public UnionSafety, public ::testing::WithParamInterface<const char *> {};

TEST_P(SourceLinks, LeadWhereTheyLeadOnTheirSource) {
  WriteFile("media/X/sibling/f", "another link's");
  WriteFile("media/S/DATA/sibling/f", "sib");
  WriteFile("media/S/DATA/plain/deep/g", "g");
  WriteFile("media/S/OUT/o", "out");
  const struct {
    const char *link, *target, *reads;
  } cases[] = {
      {"S/DATA/rel/up", "../sibling/f", "sib"},
      {"S/DATA/same", "sibling/f", "sib"},
      {"S/DATA/top", "../OUT/o", "out"},
      {"S/DATA/plain/down", "deep/g", "g"},
      {"S/DATA/plain/deep/back", "../../sibling/f", "sib"},
  };
  for (const auto &c : cases) {
    fs::create_directories(Media(c.link).parent_path());
    ASSERT_EQ(symlink(c.target, Media(c.link).c_str()), 0) << c.link;
  }
  std::string why;
  if (!MountIn(GetParam(), why)) GTEST_SKIP() << why;
  Link("s", {"-r"}, "X");
  Link("s", {"-r"}, "S\\DATA");
  ASSERT_EQ(ReadText(T("s/sibling/f")), "another link's");
  for (const auto &c : cases) {
    std::string rel = std::string(c.link).substr(std::string("S/DATA/").size());
    EXPECT_EQ(ReadText(T("s/" + rel)), c.reads) << rel << " -> " << c.target;
  }
  sources = TreeSnapshot(home / "media");
}

INSTANTIATE_TEST_SUITE_P(Mode, SourceLinks, ::testing::Values("links", "fuse"));

// Whether watch `wd` is told within `seconds` that what it watches was
// removed (IN_DELETE_SELF).
bool ToldRemovedWithin(int watchFd, int wd, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p {watchFd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n = read(watchFd, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      auto *e = reinterpret_cast<inotify_event *>(buf + at);
      if (e->wd == wd && (e->mask & IN_DELETE_SELF)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return false;
}

// A directory that goes from the union by an eject or an unlink is gone
// for the kernel too, as if it had been removed: a watch on it (as
// `inotifywait -r` or a file manager sets on the directories it shows) is
// told. The kernel has nothing to tell a watch of the directory above,
// nor of names that come.
TEST_F(UnionSafety, WatchersOfADirectoryThatGoesAreTold) {
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "an eject" : "an unlink");
    ASSERT_EQ(UnionView(T("cd")), kCdShown);
    int wd = inotify_add_watch(watch, T("cd/sub").c_str(), IN_DELETE_SELF);
    ASSERT_GE(wd, 0);
    if (round == 0) {
      Eject('E');
    } else {
      ASSERT_EQ(Run({"tvulink", "T:\\cd", "E:\\DATA"}), 0);
    }
    EXPECT_TRUE(ToldRemovedWithin(watch, wd, 10));
    EXPECT_EQ(UnionView(T("cd")), "d.txt = user's\nmine = mine\n");
    if (round == 0) {
      Insert('E', "CD1");
      for (int i = 0; i < 200 && !fs::exists(T("cd/a.txt")); ++i) usleep(50000);
    }
  }
  close(watch);
}

// A tree deeper than a path the system takes (25 levels of 205-byte
// names): walked one directory at a time, as `find` walks it, each level
// lists the next or answers ENAMETOOLONG, never an empty directory.
class DeepTrees : public UnionSafety, public ::testing::WithParamInterface<const char *> {
 protected:
  void TearDown() override {
    int media = open(Media("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (media >= 0) {
      RemoveTree(media, "DEEP");
      close(media);
    }
    sources = TreeSnapshot(home / "media");
    UnionSafety::TearDown();
  }
  // Removes entry `name` of directory `dirFd` and all below it, one
  // directory at a time (no path is longer than a name).
  static void RemoveTree(int dirFd, const std::string &name) {
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      unlinkat(dirFd, name.c_str(), 0);
      return;
    }
    std::vector<std::string> names;
    if (DIR *d = fdopendir(dup(fd))) {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    for (const std::string &n : names) RemoveTree(fd, n);
    close(fd);
    unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
};

TEST_P(DeepTrees, EndWithAnErrorNeverEmpty) {
  const std::string level(205, 'd');
  constexpr int kLevels = 25;
  {
    fs::create_directories(Media("DEEP"));
    int fd = open(Media("DEEP").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < kLevels && fd >= 0; ++i) {
      ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
      int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    int leaf = openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(leaf, 0);
    close(leaf);
    close(fd);
  }
  std::string why;
  if (!MountIn(GetParam(), why)) GTEST_SKIP() << why;
  Link("deep", {"-r"}, "DEEP");
  int fd = open(T("deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int reached = 0;
  for (; reached <= kLevels; ++reached) {
    // What this level lists: the next level, or at the bottom the leaf.
    DIR *d = fdopendir(dup(fd));
    ASSERT_NE(d, nullptr);
    std::set<std::string> names;
    errno = 0;
    while (dirent *e = readdir(d)) names.insert(e->d_name);
    int listed = errno;
    closedir(d);
    if (listed) {
      EXPECT_EQ(listed, ENAMETOOLONG) << "level " << reached << ": " << std::strerror(listed);
      break;
    }
    const std::string want = reached == kLevels ? "leaf" : level;
    ASSERT_TRUE(names.count(want)) << "level " << reached << " shows " << names.size() - 2 << " entries";
    if (reached == kLevels) break;
    int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      EXPECT_EQ(errno, ENAMETOOLONG) << "level " << reached + 1 << ": " << std::strerror(errno);
      break;
    }
    close(fd);
    fd = next;
  }
  close(fd);
  if (std::string(GetParam()) == "links") {
    EXPECT_EQ(reached, kLevels) << "links mode reaches the leaf";
  }
}

INSTANTIATE_TEST_SUITE_P(Mode, DeepTrees, ::testing::Values("links", "fuse"));

// Extended attributes show through the union as through a symbolic link,
// of a source's entry and of the user's own.
TEST_F(UnionSafety, ExtendedAttributesAreReadThrough) {
  WriteFile("media/X/f", "f");
  if (setxattr(Media("X/f").c_str(), "user.origin", "medium", 6, 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
  ASSERT_EQ(setxattr(T("cd/mine").c_str(), "user.origin", "mine", 4, 0), 0);
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  Link("x", {"-r"}, "X");
  const struct {
    fs::path path;
    std::string value;
  } cases[] = {{T("x/f"), "medium"}, {T("cd/mine"), "mine"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    char names[256] = {};
    ssize_t n = listxattr(c.path.c_str(), names, sizeof names);
    ASSERT_GT(n, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(names, static_cast<size_t>(n)), std::string("user.origin", 12));
    EXPECT_EQ(getxattr(c.path.c_str(), "user.origin", nullptr, 0), static_cast<ssize_t>(c.value.size()));
    char value[64] = {};
    ASSERT_EQ(getxattr(c.path.c_str(), "user.origin", value, sizeof value), static_cast<ssize_t>(c.value.size()));
    EXPECT_EQ(std::string(value), c.value);
    errno = 0;
    EXPECT_EQ(getxattr(c.path.c_str(), "user.none", value, sizeof value), -1);
    EXPECT_EQ(errno, ENODATA) << std::strerror(errno);
  }
  sources = TreeSnapshot(home / "media");
}

// A union whose daemon dies twice within a minute leaves the drive as
// symbolic links: its directories that write through then refuse new
// entries at once.
// The same for the user's own directory and the drive's root: their
// permissions come back exactly as they were when their last link that
// writes through goes, or the drive goes.
TEST_F(UnionSafety, AfterFallingBackToLinksAWritableDirectoryTakesNothingBeneath) {
  const struct {
    const char *what;
    std::string dir;
    const char *source, *file;
  } dirs[] = {
      {"a directory the tools made", "w", "W", "f"},
      {"the user's own directory", "cd", "W2", "g"},
      {"the drive's root", "", "W3", "h"},
  };
  for (const auto &d : dirs) WriteFile(std::string("media/") + d.source + "/" + d.file, d.file);
  ASSERT_EQ(chmod(T("cd").c_str(), 0750), 0);
  struct stat rootBefore {};
  ASSERT_EQ(stat(T().c_str(), &rootBefore), 0);
  std::string why;
  if (!MountIn("fuse", why)) GTEST_SKIP() << why;
  for (const auto &d : dirs) {
    Link(d.dir, {"-w"}, d.source);
    EXPECT_TRUE(TakesNewEntries(T(d.dir))) << d.what;
  }
  for (int death = 0; death < 2; ++death) {
    pid_t daemon = DaemonPid();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGKILL), 0);
    ASSERT_EQ(Run({"tvlink", "T:\\other", "F:\\DATA"}), 0);
  }
  zarvel::tvfs::DriveState state;
  ASSERT_TRUE(zarvel::tvfs::LoadDriveState('T', state));
  ASSERT_FALSE(state.unionMounted) << "the drive is symbolic links again";
  for (const auto &d : dirs) {
    SCOPED_TRACE(d.what);
    fs::path file = T(d.dir) / d.file;
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(TakesNewEntries(T(d.dir)));
    std::ofstream(file) << "changed";
    EXPECT_EQ(ReadText(Media(std::string(d.source) + "/" + d.file)), "changed");
  }
  EXPECT_EQ(ReadText(T("cd/mine")), "mine") << "the user's own files stay as they are";
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\cd", "*"}), 0);
  struct stat st {};
  ASSERT_EQ(stat(T("cd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "its last link that writes through went";
  EXPECT_FALSE(TakesNewEntries(T())) << "the root still holds one";
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  mounted = false;
  ASSERT_EQ(stat(T().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, rootBefore.st_mode & 07777);
  EXPECT_EQ(UnionView(T()), "cd/\ncd/d.txt = user's\ncd/mine = mine\n");
  sources = TreeSnapshot(home / "media");
}

}  // namespace
