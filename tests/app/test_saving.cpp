// Every change is kept, and what a killed run left is put right at start:
// the real program killed with SIGKILL after a drop, an edit and a shred;
// started again with a look-alike medium (same label, another serial) where
// its medium was, in both TVFS modes; its X server ended under it; and a
// second copy started on a display.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "links_fixture.h"
#include "wait_for.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

const ULONG STICKA = 0x5A5A0001, LOOKALIKE = 0x5A5A0002;

std::string Text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The links the profile file holds, read from the disk in key order.
std::vector<INI_ITEM> LinksOnDisk(const fs::path &file) {
  std::vector<INI_ITEM> v;
  HINI hini = PrfOpenProfile(NULLHANDLE, file.c_str());
  if (hini == NULLHANDLE) return v;
  ULONG max = 0, cb = sizeof max;
  PrfQueryProfileData(hini, "TVFS-Dirs", "max", &max, &cb);
  for (ULONG n = 0; n < max; n++) {
    INI_ITEM item{};
    cb = sizeof item;
    if (PrfQueryProfileData(hini, "TVFS-Dirs", std::to_string(n).c_str(), &item, &cb)) v.push_back(item);
  }
  PrfCloseProfile(hini);
  return v;
}

// TVFS directory and source of each link, as "DIR<-SOURCE".
std::vector<std::string> Pairs(const std::vector<INI_ITEM> &links) {
  std::vector<std::string> v;
  for (const INI_ITEM &l : links) v.push_back(std::string(l.szTVFSDir) + "<-" + l.szLinkDir);
  return v;
}

// The entries a TVFS directory shows, by name; none when it is not there.
std::vector<std::string> Shown(const fs::path &dir) {
  std::vector<std::string> v;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    v.push_back(it->path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

bool FuseUsable() {
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// An X server of the test's own, on a display number it chooses itself,
// so that the test can end it.
class XServer {
 public:
  // A display number far from the usual ones, so that no other server on
  // this machine answers for it (X clients try an abstract socket first).
  XServer() {
    static int servers = 0;
    int base = 300 + static_cast<int>(getpid() % 500) + 20 * servers++;
    for (int n = base; n < base + 20 && display.empty(); n++) Try(n);
  }
  void Try(int number) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string name = ":" + std::to_string(number);
    char xvfb[] = "Xvfb", displayfd[] = "-displayfd", three[] = "3", screen[] = "-screen", zero[] = "0",
         size[] = "1024x768x24", nolisten[] = "-nolisten", tcp[] = "tcp";
    char *argv[] = {xvfb, name.data(), displayfd, three, screen, zero, size, nolisten, tcp, nullptr};
    if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    // Answered once it listens; a server that could not take the number
    // ends without answering.
    if (n > 0 && std::to_string(number) == std::string(buf, strcspn(buf, "\n")))
      display = name;
    else
      End();
  }
  ~XServer() { End(); }
  // The server ends as at a logout, taking its lock and socket along.
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  std::map<std::string, std::string> Env() const {
    return {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
  }

  pid_t pid = -1;
  std::string display;
};

// The real program in its own process, in the world's home; the TVFS
// tools behind the world's logging wrappers.
class RealProgram {
 public:
  explicit RealProgram(World &w) : world(w), trace(w.home / "pm.trace") {}
  ~RealProgram() { Kill(); }

  // env: variables set for the program over the test's own.
  void Start(const std::map<std::string, std::string> &env = {}) {
    fs::remove(trace);
    pid = Spawn(env);
    ASSERT_TRUE(WaitFor([&] { return Text(trace).find("Threads created and started") != std::string::npos; }))
        << "start-up did not finish\n" << Text(world.home / "stderr");
  }
  // Started on a display of its own; a program that cannot reach the new
  // server (which happens on a busy machine) is tried again on another.
  void StartOnDisplay(std::unique_ptr<XServer> &x) {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (attempt > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        x = std::make_unique<XServer>();
      }
      ASSERT_FALSE(x->display.empty()) << "Xvfb did not start";
      fs::remove(trace);
      pid = Spawn(x->Env());
      int status = 0;
      bool started = WaitFor([&] {
        return Text(trace).find("Threads created and started") != std::string::npos ||
               waitpid(pid, &status, WNOHANG) == pid;
      });
      if (started && Text(trace).find("Threads created and started") != std::string::npos) return;
      if (waitpid(pid, nullptr, WNOHANG) == 0) Kill();
      pid = -1;
    }
    FAIL() << "the program did not start on a display\n" << Text(world.home / "stderr");
  }
  pid_t Spawn(const std::map<std::string, std::string> &env = {}) {
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; e++) {
      std::string kv = *e;
      size_t eq = kv.find('=');
      if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    vars["ZARVEL_PM_TRACE"] = trace.string();
    for (auto &[k, v] : env) vars[k] = v;
    std::vector<std::string> kvs;
    for (auto &[k, v] : vars) kvs.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (std::string &kv : kvs) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string program = (fs::path(getenv("ZARVEL_BUILD_DIR")) / "src" / "zarvel").string();
    char *argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (world.home / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return child;
  }
  // The exit code, or -1 when the program did not end within the bound.
  int WaitForExit() { return Reap(pid); }
  static int Reap(pid_t &p) {
    if (p <= 0) return -1;
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(p, &status, WNOHANG) == p; });
    if (!ended) kill(p, SIGKILL), waitpid(p, &status, 0);
    p = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Close() {
    if (pid <= 0) return -1;  // never signal a group or every process
    kill(pid, SIGTERM);
    return WaitForExit();
  }
  void Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  bool TraceHas(const std::string &text) { return Text(trace).find(text) != std::string::npos; }

  World &world;
  fs::path trace;
  pid_t pid = -1;
};

class Saving : public ::testing::Test {
 protected:
  World world;
  RealProgram program{world};

  void SetUp() override {
    // Two sticks of one label: the look-alike has its own files.
    MakeStick("STICKA", STICKA, "a.mp3");
    MakeStick("LOOKALIKE", LOOKALIKE, "other.mp3");
    world.Insert('E', "STICKA");
    StoreDrives({{'T', {1, 0}}});
  }
  void TearDown() override {
    program.Kill();
    for (char d = 'C'; d <= 'Z'; d++)
      if (fs::exists(world.TvfsRoot(d))) world.Tool(std::string("tvumount ") + d + ": -f");
  }

  void MakeStick(const std::string &name, ULONG serial, const std::string &file) {
    fs::path root = world.home / "media" / name;
    fs::create_directories(root / "MUSIC");
    fs::create_directories(root / "DATA");
    std::ofstream(root / "MUSIC" / file) << name;
    std::ofstream(root / "DATA" / "data.txt") << name;
    char hex[9];
    snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(serial));
    std::ofstream(world.home / "media" / (name + ".vol")) << "serial=" << hex << "\nlabel=STICK\nfs=FAT\n";
  }
  fs::path Ini() { return world.home / "ZARVEL.INI"; }
  void StoreDrives(const std::vector<std::pair<char, TDRIVE>> &drives) {
    HINI hini = PrfOpenProfile(NULLHANDLE, Ini().c_str());
    for (auto &[letter, td] : drives)
      PrfWriteProfileData(hini, "TVFS-Drives", std::to_string(letter - 'A').c_str(), &td, sizeof td);
    ULONG max = DRIVES;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
  void StoreLinks(const std::vector<INI_ITEM> &links) {
    HINI hini = PrfOpenProfile(NULLHANDLE, Ini().c_str());
    for (size_t n = 0; n < links.size(); n++)
      PrfWriteProfileData(hini, "TVFS-Dirs", std::to_string(n).c_str(), &links[n], sizeof(INI_ITEM));
    ULONG max = static_cast<ULONG>(links.size());
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
  bool LogHas(const std::string &line) {
    for (const std::string &l : world.TakeLog())
      if (l == line) return true;
    return false;
  }
  fs::path Music() { return world.TvfsRoot('T') / "music"; }

  // Makes the link of the look-alike test the way `way` says: "stored" as
  // a record of the profile that the program links at its start, "dropped"
  // as a person does, by a drop of the folder and an in-place edit of its
  // TVFS directory in a program of its own (a child process), killed as soon
  // as the edit is done, before the program's timer would store it.
  // The program is not running afterwards.
  void MakeKilledLink(const std::string &way, const std::map<std::string, std::string> &env);

  // In a child that runs the program as `inner`: drops STICKA's MUSIC on
  // T:'s page (its container in `cnr`) and types "\\music" into the TVFS
  // directory of row `row`, as a person does. 0, or the number of the step
  // that failed (the child's exit code).
  int DropAndEditMusic(Program &inner, HWND &cnr, ULONG row) {
    inner.Start();
    HWND page = inner.PageOf('T');
    if (page == NULLHANDLE) return 10;
    cnr = Program::Cnr(page);
    Program::TurnTo(Program::PageIds().back());
    if (!WptStartDesktop()) return 11;
    fs::path music = world.home / "media" / "STICKA" / "MUSIC";
    if (!DrgtDropFiles(cnr, 20, 20, {music.string()}, DRGT_NONE)) return 12;
    PmtProcessMessages();
    if (!PmtCnrEditCell(cnr, row, 1) || !PmtCnrTypeEdit(cnr, "\\music") || !PmtCnrEndEdit(cnr, PMTKEY_ENTER))
      return 13;
    return 0;
  }
};

// A drop, an edit and a shred reach the profile while the program runs:
// killed right after, it starts again with exactly those records and links
// what they name. The program runs in a child process of its own (it owns
// Qt there), driven as a person drives it, and is killed with SIGKILL.
TEST_F(Saving, DropEditAndShredSurviveAKill) {
  StoreLinks({StoredLink('T', "\\old", "E:\\DATA", STICKA), StoredLink('T', "", "E:\\DATA", STICKA)});
  fs::path done = world.home / "done";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each step's failure is the child's exit code.
    Program inner(world);
    HWND cnr = NULLHANDLE;
    if (int step = DropAndEditMusic(inner, cnr, 1)) _exit(step);
    PmtProcessMessages();
    POINTL at;
    if (!PmtCnrRowPoint(cnr, 0, &at)) _exit(14);
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    DrgtPoint from{true, static_cast<int>(at.x), static_cast<int>(cyScreen - 1 - at.y)};
    if (!DrgtDrag(from, {WptShredder()}, DRGT_NONE)) _exit(15);
    PmtProcessMessages();
    std::ofstream(done) << "done";
    for (;;) {  // runs as the program runs, until it is killed
      PmtProcessMessages();
      std::this_thread::sleep_for(20ms);
    }
  }
  const std::vector<std::string> kept{"\\music<-E:\\DATA", "<-E:\\MUSIC"};
  int status = 0;
  bool stepsDone = WaitFor([&] { return fs::exists(done) || waitpid(child, &status, WNOHANG) == child; });
  bool saved = stepsDone && fs::exists(done) && WaitFor([&] { return Pairs(LinksOnDisk(Ini())) == kept; }, 20s);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ASSERT_TRUE(fs::exists(done)) << "the steps failed: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_TRUE(saved) << "the profile holds " << testing::PrintToString(Pairs(LinksOnDisk(Ini())));

  // Started again: the records are there, and what they name is linked.
  world.TakeLog();
  program.Start();
  EXPECT_TRUE(WaitFor([&] { return Shown(Music()) == std::vector<std::string>{"data.txt"}; }, 30s))
      << testing::PrintToString(Shown(Music()));
  EXPECT_TRUE(Shown(world.TvfsRoot('T') / "old").empty()) << "the shredded record's link is gone";
  EXPECT_EQ(program.Close(), 0);
  EXPECT_EQ(Pairs(LinksOnDisk(Ini())), kept);
}

// After a kill right after a link was made (loaded from the profile, or
// dropped and edited), the stick is swapped for a look-alike: the next start
// unlinks what the killed run left, links nothing of the look-alike, and
// links again when the stick is back.
TEST_F(Saving, AKilledRunsLinkFollowsItsMediumAtTheNextStart) {
  for (const char *mode : {"links", "fuse"}) {
    for (const char *way : {"stored", "dropped"}) {
      SCOPED_TRACE(std::string(mode) + ", " + way);
      if (std::string(mode) == "fuse" && !FuseUsable()) {
        std::cout << "FUSE cannot be used here: the union mode is not tried\n";
        continue;
      }
      std::map<std::string, std::string> env{{"ZARVEL_TVFS_MODE", mode}};
      setenv("ZARVEL_TVFS_MODE", mode, 1);  // the test's own tool runs
      world.Insert('E', "STICKA");
      ASSERT_NO_FATAL_FAILURE(MakeKilledLink(way, env));
      EXPECT_EQ(Pairs(LinksOnDisk(Ini())), std::vector<std::string>{"\\music<-E:\\MUSIC"})
          << "the link's record is stored before the link is made";

      world.Eject('E');
      world.Insert('E', "LOOKALIKE");
      world.TakeLog();
      program.Start(env);
      EXPECT_TRUE(WaitFor([&] { return Shown(Music()).empty(); }, 30s))
          << "the look-alike shows " << testing::PrintToString(Shown(Music()));
      world.Eject('E');
      world.Insert('E', "STICKA");
      EXPECT_TRUE(WaitFor([&] { return Shown(Music()) == std::vector<std::string>{"a.mp3"}; }, 30s))
          << testing::PrintToString(Shown(Music()));
      EXPECT_EQ(program.Close(), 0);
    }
  }
  setenv("ZARVEL_TVFS_MODE", "links", 1);
}

void Saving::MakeKilledLink(const std::string &way, const std::map<std::string, std::string> &env) {
  if (way == "stored") {
    StoreLinks({StoredLink('T', "\\music", "E:\\MUSIC", STICKA)});
    ASSERT_NO_FATAL_FAILURE(program.Start(env));
    ASSERT_TRUE(WaitFor([&] { return Shown(Music()) == std::vector<std::string>{"a.mp3"}; }, 30s))
        << testing::PrintToString(Shown(Music()));
    program.Kill();
    return;
  }
  StoreLinks({});
  fs::path done = world.home / "done", atEdit = world.home / "at-edit.ini";
  fs::remove(done);
  fs::remove(atEdit);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Program inner(world);
    HWND cnr = NULLHANDLE;
    if (int step = DropAndEditMusic(inner, cnr, 0)) _exit(step);
    // The profile as the edit left it, before any message (the timer's
    // among them) is taken.
    std::error_code ec;
    fs::copy_file(Ini(), atEdit, ec);
    std::ofstream(done) << "done";
    for (;;) {  // the monitor links the record meanwhile
      PmtProcessMessages();
      std::this_thread::sleep_for(20ms);
    }
  }
  int status = 0;
  bool stepsDone = WaitFor([&] { return fs::exists(done) || waitpid(child, &status, WNOHANG) == child; });
  bool linked = stepsDone && WaitFor([&] { return Shown(Music()) == std::vector<std::string>{"a.mp3"}; }, 30s);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ASSERT_TRUE(stepsDone && fs::exists(done))
      << "the steps failed: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(Pairs(LinksOnDisk(atEdit)), std::vector<std::string>{"\\music<-E:\\MUSIC"})
      << "the edit stores its record before the monitor can link it";
  ASSERT_TRUE(linked) << testing::PrintToString(Shown(Music()));
}

// The X server ends under the running program, as at a logout: the program
// closes as it does on SIGHUP, saving its state and unmounting its drives.
TEST_F(Saving, LossOfTheDisplayIsAClose) {
  auto x = std::make_unique<XServer>();
  StoreLinks({StoredLink('T', "\\music", "E:\\MUSIC", STICKA)});
  ASSERT_NO_FATAL_FAILURE(program.StartOnDisplay(x));
  ASSERT_TRUE(WaitFor([&] { return Shown(Music()) == std::vector<std::string>{"a.mp3"}; }, 30s));
  world.TakeLog();
  // Once the program's timer has stored what changed at the start, the
  // profile is written again only by a change, or by the close.
  std::this_thread::sleep_for(2s);
  fs::remove(Ini());
  x->End();
  EXPECT_EQ(program.WaitForExit(), 0) << Text(world.home / "stderr");
  EXPECT_TRUE(LogHas("tvumount [T:]"));
  EXPECT_FALSE(fs::exists(world.TvfsRoot('T'))) << "T: unmounted";
  EXPECT_EQ(Pairs(LinksOnDisk(Ini())), std::vector<std::string>{"\\music<-E:\\MUSIC"}) << "the close's save ran";
}

// A second copy started on a display says why it does not start in a
// message box, not only on standard error.
TEST_F(Saving, SecondCopyShowsWhyOnTheDisplay) {
  auto x = std::make_unique<XServer>();
  ASSERT_NO_FATAL_FAILURE(program.StartOnDisplay(x));
  fs::path secondTrace = world.home / "second.trace";
  std::map<std::string, std::string> env = x->Env();
  env["ZARVEL_PM_TRACE"] = secondTrace.string();
  pid_t second = program.Spawn(env);
  EXPECT_TRUE(WaitFor([&] { return Text(secondTrace).find("another copy is running") != std::string::npos; }, 30s))
      << "no message box; standard error: " << Text(world.home / "stderr");
  // Nobody answers the box here: the copy is ended by the desktop's signal.
  if (second > 0) kill(second, SIGTERM);
  RealProgram::Reap(second);
  EXPECT_EQ(program.Close(), 0);
  // Without a display the copy says it on standard error only and ends.
  program.Start();
  fs::remove(secondTrace);
  second = program.Spawn({{"ZARVEL_PM_TRACE", secondTrace.string()}});
  EXPECT_EQ(RealProgram::Reap(second), 1);
  EXPECT_FALSE(fs::exists(secondTrace));
  EXPECT_EQ(program.Close(), 0);
}

}  // namespace
