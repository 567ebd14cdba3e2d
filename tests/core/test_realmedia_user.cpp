// Real media as an ordinary user sees them: an ext4 image on a loop device
// whose node only root may open, mounted by root (as a desktop's disk
// service mounts it), read by the probes and by the whole program running
// as user nobody. The serial that user reads must be root's when udev's
// database entry or its /dev/disk links are there (the test writes them as
// udev would), and none at all without them.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "home_fixture.h"
#include "loop_media.h"

namespace {

using loopmedia::Medium;
using loopmedia::Result;
using namespace std::chrono_literals;

const char *const UUID = "0a1b2c3d-0000-4000-8000-000000000001";
// FNV-1a over the UUID's text, worked out by hand.
const char *const SERIAL = "AABE52A6";
const char *const LABEL = "real ext4";
const char *const LABEL_ENC = "real\\x20ext4";  // as udev writes it in names

// A file or link put where the system keeps its own (udev's database, its
// links in /dev/disk): what was there before, and the directories that
// were missing, come back as they were when it goes.
class Placed {
 public:
  Placed(const Placed &) = delete;
  Placed &operator=(const Placed &) = delete;
  // A file holding `text`, or (with `link`) a symbolic link to `text`.
  Placed(const fs::path &path, const std::string &text, bool link) : path_(path) {
    std::error_code ec;
    for (fs::path dir = path.parent_path(); !fs::exists(dir); dir = dir.parent_path())
      made_.insert(made_.begin(), dir);
    fs::create_directories(path.parent_path(), ec);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      wasLink_ = S_ISLNK(st.st_mode);
      before_ = wasLink_ ? fs::read_symlink(path, ec).string() : ReadFile(path);
      fs::remove(path, ec);
    }
    if (link) {
      fs::create_symlink(text, path, ec);
    } else {
      std::ofstream(path) << text;
      fs::permissions(path, fs::perms(0644), ec);
    }
    ok_ = !ec;
  }
  ~Placed() {
    std::error_code ec;
    fs::remove(path_, ec);
    if (before_) {
      if (wasLink_)
        fs::create_symlink(*before_, path_, ec);
      else
        std::ofstream(path_) << *before_;
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);  // only if empty
  }
  bool Ok() const { return ok_; }

 private:
  static std::string ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path path_;
  std::optional<std::string> before_;
  bool wasLink_ = false;
  std::vector<fs::path> made_;
  bool ok_ = false;
};

// The mode of a device node, set for the test and restored after it.
class NodeMode {
 public:
  NodeMode(const std::string &node, mode_t mode) : node_(node) {
    struct stat st {};
    if (stat(node.c_str(), &st) == 0) before_ = st.st_mode & 07777, uid_ = st.st_uid, gid_ = st.st_gid;
    ok_ = chown(node.c_str(), 0, 0) == 0 && chmod(node.c_str(), mode) == 0;
  }
  NodeMode(const NodeMode &) = delete;
  NodeMode &operator=(const NodeMode &) = delete;
  ~NodeMode() {
    if (before_ == 0) return;
    if (chmod(node_.c_str(), before_) != 0 || chown(node_.c_str(), uid_, gid_) != 0) {
      ADD_FAILURE() << "cannot restore " << node_;
    }
  }
  bool Ok() const { return ok_; }

 private:
  std::string node_;
  mode_t before_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool ok_ = false;
};

class RealMediaUser : public ::testing::Test {
 protected:
  World world;      // the user's ZARVEL_HOME, given to the user
  fs::path scratch; // root's own: the image
  fs::path bin, mnt;
  Medium medium;
  std::string device;
  std::unique_ptr<NodeMode> mode;
  uid_t uid = 0;
  gid_t gid = 0;
  pid_t pid = -1;  // the program, while it runs
  // The sanitizers' settings as the user's programs get them.
  std::vector<std::string> userSanitizerOptions;

  void SetUp() override {
    char tmpl[] = "/tmp/zarvel-root-XXXXXX";
    scratch = mkdtemp(tmpl);
    static const std::string why = loopmedia::Unavailable(scratch);
    if (!why.empty()) GTEST_SKIP() << "real media cannot be used here: " << why;
    if (loopmedia::Locate("setpriv").empty()) GTEST_SKIP() << "setpriv is missing (Debian package util-linux)";
    const passwd *pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "no user nobody";
    uid = pw->pw_uid;
    gid = pw->pw_gid;

    // The programs the user runs, where the user may run them (a build
    // tree may lie below directories closed to others).
    const char *build = getenv("ZARVEL_BUILD_DIR");
    fs::path from = build ? build : ".";
    bin = world.home / "userbin";
    fs::create_directories(bin);
    for (fs::path p : {from / "tests" / "core" / "volume_probe", from / "src" / "zarvel",
                       from / "bin" / "tvmount", from / "bin" / "tvumount", from / "bin" / "tvlink",
                       from / "bin" / "tvulink"})
      fs::copy_file(p, bin / p.filename());
    userSanitizerOptions = SanitizerOptionsFor(bin);

    fs::path image = scratch / "EXT4U.img";
    ASSERT_EQ(loopmedia::MakeImage(image, 4, {"mkfs.ext4", "-q", "-F", "-U", UUID, "-L", LABEL}), "");
    {
      Medium fill;
      ASSERT_EQ(fill.Insert(image, scratch / "fill"), "");
      fs::create_directories(scratch / "fill" / "DATA");
      std::ofstream(scratch / "fill" / "DATA" / "EXT4U.TXT") << "EXT4U\n";
    }
    ASSERT_EQ(medium.loop.Attach(image), "");
    device = medium.loop.Device();
    mode = std::make_unique<NodeMode>(device, 0600);
    ASSERT_TRUE(mode->Ok()) << "cannot make " << device << " root's alone";
    mnt = world.home / "mnt";
    world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nD: removable dev:" + device +
                        "\nG: removable " + mnt.string() + "\n");
    fs::create_directories(mnt);
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      if (fs::exists(world.TvfsRoot('T'))) world.Tool("tvumount T: -f");
    }
    medium.Remove();
    mode.reset();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  // Everything in the home becomes the user's, the mounted medium aside.
  void GiveHomeToUser() {
    std::error_code ec;
    fs::permissions(world.home, fs::perms(0755), ec);
    ASSERT_EQ(chown(world.home.c_str(), uid, gid), 0);
    for (auto it = fs::recursive_directory_iterator(world.home); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->path() == mnt) it.disable_recursion_pending();
      ASSERT_EQ(lchown(it->path().c_str(), uid, gid), 0) << it->path();
    }
  }

  void Mount() { ASSERT_EQ(medium.mount.Attach(device, mnt), ""); }

  // The words of a command run by `env` with the user's home and the
  // copied programs first on PATH; as root or, through setpriv, as the user.
  std::vector<std::string> Command(const std::vector<std::string> &words, bool asUser) {
    std::vector<std::string> all;
    if (asUser)
      all = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
             "--clear-groups", "--"};
    for (std::string w : {std::string("env"), "HOME=" + world.home.string(),
                          "PATH=" + bin.string() + ":/usr/bin:/bin"})
      all.push_back(w);
    if (asUser) all.insert(all.end(), userSanitizerOptions.begin(), userSanitizerOptions.end());
    all.insert(all.end(), words.begin(), words.end());
    return all;
  }
  std::vector<std::string> AsUser(const std::vector<std::string> &words) { return Command(words, true); }

  std::string Probe(char drive, bool asUser) {
    Result r = loopmedia::Run(Command({"volume_probe", std::string(1, drive)}, asUser));
    EXPECT_EQ(r.code, 0) << r.out;
    return r.out;
  }

  std::string MajMin() const {
    struct stat st {};
    stat(device.c_str(), &st);
    return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  }

  // udev's database entry for the device, as udev writes it.
  std::unique_ptr<Placed> UdevEntry() {
    std::string text = std::string("I:1000000\n") + "E:ID_FS_UUID=" + UUID + "\nE:ID_FS_UUID_ENC=" +
                       UUID + "\nE:ID_FS_VERSION=1.0\nE:ID_FS_LABEL=real_ext4\nE:ID_FS_LABEL_ENC=" +
                       LABEL_ENC + "\nE:ID_FS_TYPE=ext4\nE:ID_FS_USAGE=filesystem\n";
    auto p = std::make_unique<Placed>("/run/udev/data/b" + MajMin(), text, false);
    EXPECT_TRUE(p->Ok());
    return p;
  }
  // The by-uuid and by-label links; taken away in the reverse order, so
  // that the directories made for the first go last.
  struct Links {
    std::vector<std::unique_ptr<Placed>> v;
    ~Links() {
      while (!v.empty()) v.pop_back();
    }
  };
  void DiskLinks(Links &links) {
    std::string target = "../../" + fs::path(device).filename().string();
    links.v.push_back(std::make_unique<Placed>(fs::path("/dev/disk/by-uuid") / UUID, target, true));
    links.v.push_back(std::make_unique<Placed>(fs::path("/dev/disk/by-label") / LABEL_ENC, target, true));
    for (auto &p : links.v) EXPECT_TRUE(p->Ok());
  }

  // The program, started as the user; its output goes to root's scratch.
  void StartProgram() {
    std::vector<std::string> words =
        Command({"QT_QPA_PLATFORM=offscreen", "ZARVEL_HOME=" + world.home.string(),
                 "ZARVEL_RUNTIME_DIR=" + (world.home / "run").string(), "zarvel"},
                true);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string setpriv = loopmedia::Locate("setpriv");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (scratch / "program.out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    ASSERT_EQ(posix_spawn(&pid, setpriv.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  std::string ProgramOutput() {
    std::ifstream in(scratch / "program.out");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits, well beyond the program's tick, for a condition.
  static bool WaitFor(const std::function<bool()> &cond) {
    auto end = std::chrono::steady_clock::now() + 90s;
    for (;;) {
      if (cond()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  // TVFS drive T: stored as mounted, and one stored link of T:\ext to
  // G:\DATA on the medium whose serial is `serial`.
  void StoreProfile(ULONG serial) {
    HINI hini = PrfOpenProfile(NULLHANDLE, (world.home / "ZARVEL.INI").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    TDRIVE t{TRUE, 0};
    PrfWriteProfileData(hini, "TVFS-Drives", std::to_string('T' - 'A').c_str(), &t, sizeof t);
    ULONG max = 26;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    INI_ITEM item{};
    strcpy(item.szTVFSDir, "\\ext");
    strcpy(item.szLinkDir, "G:\\DATA");
    item.drive = 'T';
    item.serno = serial;
    PrfWriteProfileData(hini, "TVFS-Dirs", "0", &item, sizeof item);
    max = 1;
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
};

TEST_F(RealMediaUser, UserReadsRootsSerialFromUdevAndNothingWithout) {
  GiveHomeToUser();
  Mount();
  Result open = loopmedia::Run(AsUser({"head", "-c", "1", device}));
  ASSERT_NE(open.code, 0) << "the user must not be able to read " << device;

  const std::string medium = std::string("rc=0 serial=") + SERIAL + " label=" + LABEL + " fs=EXT4\n";
  const std::string none = "rc=21 serial=00000000 label= fs=EXT4\n";
  for (char drive : {'D', 'G'}) EXPECT_EQ(Probe(drive, false), medium) << "root, " << drive;

  struct Case {
    const char *what;
    bool udevEntry, diskLinks;
    const std::string &expect;
  } cases[] = {
      {"neither udev's entry nor its links", false, false, none},
      {"udev's database entry alone", true, false, medium},
      {"the /dev/disk links alone", false, true, medium},
      {"both", true, true, medium},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Placed> entry = c.udevEntry ? UdevEntry() : nullptr;
    Links links;
    if (c.diskLinks) DiskLinks(links);
    for (char drive : {'D', 'G'}) {
      EXPECT_EQ(Probe(drive, true), c.expect) << c.what << ", the user, " << drive;
      EXPECT_EQ(Probe(drive, false), medium) << c.what << ", root, " << drive;
    }
  }
}

// The road of a stored link with the program running as the user: made at
// start, unmade when the medium is unmounted, made again when it is back.
TEST_F(RealMediaUser, UsersStoredLinkIsMadeAndFollowsTheMedium) {
  StoreProfile(std::stoul(SERIAL, nullptr, 16));
  GiveHomeToUser();
  std::unique_ptr<Placed> entry = UdevEntry();
  Links links;
  DiskLinks(links);
  Mount();
  const fs::path link = world.TvfsRoot('T') / "ext" / "EXT4U.TXT";
  const fs::path onMedium = mnt / "DATA" / "EXT4U.TXT";

  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link); }))
      << "the stored link was not made; the program said: " << ProgramOutput();
  std::error_code ec;
  EXPECT_EQ(fs::canonical(link, ec), onMedium);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid) << "made by the user's program";

  medium.mount.Unmount();
  EXPECT_TRUE(WaitFor([&] { return !fs::is_symlink(link); })) << "eject: the link stays";
  Mount();
  EXPECT_TRUE(WaitFor([&] { return fs::is_symlink(link); })) << "insert: the link is not made again";
  EXPECT_EQ(fs::canonical(link, ec), onMedium);

  kill(pid, SIGTERM);
  int status = -1;
  EXPECT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) << "the program did not end";
  if (WIFEXITED(status)) pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ProgramOutput();
}

}  // namespace
