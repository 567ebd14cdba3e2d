// The program's life from start to close, end to end: the real program and
// tools, offscreen, in a temporary ZARVEL_HOME; closed by a signal as the
// desktop closes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2.h"
#include "temp_home.h"
#include "wait_for.h"

// Runs the built program as a child process in a temporary home and judges it from outside. Its
// trace shows how far start-up has come, wrapper scripts log the tool runs, and the profile shows
// what the close saved. A test usually stores a profile, starts the program, waits for its last
// start-up status line, closes it with a signal and compares these traces. Reading the tool log
// also empties it, so the order of those reads decides which runs a check sees. A test that starts
// the program repeatedly removes the trace in between, since an old status line would end the wait
// for the next start at once.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Must match TDRIVE byte for byte, two 4-byte values and 8 bytes in all, because it is written to
// and read from the profile as raw memory.
struct Drive {
  ULONG bmounted, cache;
};

class App : public ::testing::Test {
 protected:
  fs::path home, wrappers, log, trace, bin, program;
  std::string oldPath;
  pid_t pid = -1;
  // Every copy started, each the leader of a process group of its own.
  std::vector<pid_t> spawned;
  std::optional<testhome::TempHome> temp;

  void SetUp() override {
    temp.emplace(testhome::HomeOptions{
        .prefix = "zarvel-app", .runtime = testhome::Runtime::RunMade, .dirs = {"wrappers", "c"}});
    ASSERT_TRUE(temp->Made());
    home = temp->Home();
    wrappers = home / "wrappers";
    log = home / "tools.log";
    trace = home / "pm.trace";
    bin = fs::path(getenv("ZARVEL_BUILD_DIR")) / "bin";
    program = fs::path(getenv("ZARVEL_BUILD_DIR")) / "src" / "zarvel";
    oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("ZARVEL_PM_TRACE", trace.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("PATH", (wrappers.string() + ":" + bin.string() + ":" + oldPath).c_str(), 1);
    for (const char *tool : {"tvmount", "tvumount", "tvlink", "tvulink"}) MakeWrapper(tool);
    Write(home / "drives", testhome::FixedAndSimulatedMap(home / "c", "EF"));
  }

  void TearDown() override {
    // A copy the test did not see end (an assertion stopped it while it
    // waited) ends with it, and so does what that copy started.
    for (pid_t p : spawned)
      if (waitpid(p, nullptr, WNOHANG) == 0) {
        kill(-p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    // Unmount whatever a test left mounted, then clean up.
    for (char d = 'C'; d <= 'Z'; d++)
      if (fs::exists(home / "tvfs" / std::string(1, d))) Tool(std::string("tvumount ") + d + ": -f");
    setenv("PATH", oldPath.c_str(), 1);
    temp.reset();
  }

  static void Write(const fs::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::trunc | std::ios::binary);
    out << text;
  }
  static std::string Bytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> Lines(const fs::path &p) {
    std::vector<std::string> v;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }
  void MakeWrapper(const std::string &tool) {
    fs::path p = wrappers / tool;
    std::ostringstream s;
    // Each argument is logged in brackets, so a run with T: reads "tvumount [T:]" and an argument
    // with blanks still shows as one. The line is written before the code file is looked at, so a
    // run with a prepared answer is logged as well. The final exec hands the tool's own exit code
    // back to the program.
    s << "#!/bin/sh\nline='" << tool << "'; for w in \"$@\"; do line=\"$line [$w]\"; done\n"
      << "printf '%s\\n' \"$line\" >> '" << log.string() << "'\n"
      << "if [ -f '" << (wrappers / ("code-" + tool)).string() << "' ]; then exit \"$(cat '"
      << (wrappers / ("code-" + tool)).string() << "')\"; fi\n"
      << "exec '" << (bin / tool).string() << "' \"$@\"\n";
    Write(p, s.str());
    fs::permissions(p, fs::perms::owner_all);
  }
  // The wrapper of a tool answers this code without running the tool.
  void Answer(const std::string &tool, int code) { Write(wrappers / ("code-" + tool), std::to_string(code)); }

  // Runs the real tool by its full path, past the wrappers, so what a test sets up or clears away
  // itself does not appear in the log. Gives -1 when the command did not exit normally.
  int Tool(const std::string &cmdline) {
    int rc = system((bin.string() + "/" + cmdline + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  pid_t Spawn() {
    pid_t child;
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (home / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &fa, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    spawned.push_back(child);
    return child;
  }

  bool TraceHas(const std::string &text) {
    for (const std::string &line : Lines(trace))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  void Start() {
    pid = Spawn();
    ASSERT_TRUE(WaitFor([&] { return TraceHas("Threads created and started"); }))
        << "start-up did not finish";
  }
  // Closes the program as the desktop does and waits for it to end.
  int Close(int sig = SIGTERM) {
    kill(pid, sig);
    return WaitForExit();
  }
  int WaitForExit() {
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    EXPECT_TRUE(ended) << "the program did not end";
    if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The status lines of the start-up dialog, in order.
  std::vector<std::string> StatusLines() {
    std::vector<std::string> v;
    for (const std::string &line : Lines(trace)) {
      // 304 is the control that Status in the main module writes to. A trace line "text 304 Data
      // read" yields "Data read"; a line with no text after the tag is dropped.
      const std::string tag = "text 304 ";
      if (line.rfind(tag, 0) == 0 && line.size() > tag.size()) v.push_back(line.substr(tag.size()));
    }
    return v;
  }

  // Returns the runs since the previous call, because the log is removed after reading. With no
  // log there is nothing to read and the list is empty, which tests use to show that no tool ran.
  std::vector<std::string> ToolRuns() {
    std::vector<std::string> v = Lines(log);
    fs::remove(log);
    return v;
  }

  void StoreDrives(const std::vector<std::pair<char, Drive>> &drives) {
    HINI hini = PrfOpenProfile(NULLHANDLE, (home / "ZARVEL.INI").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    for (auto &[letter, d] : drives) {
      // The key is the drive index in decimal: F: is stored under "5" and T: under "19". Keys
      // already in the profile for other drives stay as they are.
      std::string key = std::to_string(letter - 'A');
      PrfWriteProfileData(hini, "TVFS-Drives", key.c_str(), &d, sizeof d);
    }
    ULONG max = 26;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
  bool Query(PCSZ file, PCSZ app, PCSZ key, void *buf, ULONG cb) {
    HINI hini = PrfOpenProfile(NULLHANDLE, (home / file).c_str());
    if (hini == NULLHANDLE) return false;
    ULONG got = cb;
    BOOL ok = PrfQueryProfileData(hini, app, key, buf, &got);
    PrfCloseProfile(hini);
    // The call replaces got with the number of bytes delivered, so a value shorter than the buffer
    // counts as a failure and not as a partly filled record.
    return ok && got == cb;
  }
  Drive StoredDrive(char letter) {
    // Starts from 99, a value no test expects, so a record that could not be read does not pass
    // for an unmounted drive with no cache.
    Drive d{99, 99};
    EXPECT_TRUE(Query("ZARVEL.INI", "TVFS-Drives", std::to_string(letter - 'A').c_str(), &d, sizeof d)) << letter;
    return d;
  }
};

TEST_F(App, FirstStartAndCloseWriteTheProfile) {
  Start();
  EXPECT_EQ(Close(), 0);
  ULONG max = 99;
  ASSERT_TRUE(Query("ZARVEL.INI", "TVFS-Dirs", "max", &max, 4));
  EXPECT_EQ(max, 0u);
  ASSERT_TRUE(Query("ZARVEL.INI", "TVFS-Drives", "max", &max, 4));
  EXPECT_EQ(max, 26u);
  for (char d = 'A'; d <= 'Z'; d++) {
    Drive stored = StoredDrive(d);
    EXPECT_EQ(stored.bmounted, 0u) << d;
    EXPECT_EQ(stored.cache, 0u) << d;
  }
  // Used only for its size, as the upper limit for the stored position; nothing is read into it.
  BYTE pos[64];
  HINI hini = PrfOpenProfile(NULLHANDLE, (home / "OS2.INI").c_str());
  ULONG cb = 0;
  EXPECT_TRUE(PrfQueryProfileSize(hini, "TVFS-Control", "TVFS-Pos", &cb)) << "window position stored";
  EXPECT_GT(cb, 0u);
  EXPECT_LE(cb, sizeof pos);
  PrfCloseProfile(hini);
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{"Tables initialized", "Driveinfo read", "Data read",
                                                      "Semaphores created", "Threads created and started"}));
}

TEST_F(App, StoredDrivesAreMountedAtStartAndUnmountedAtClose) {
  StoreDrives({{'F', {1, 64}}, {'T', {1, 0}}});
  Start();
  EXPECT_TRUE(fs::is_directory(home / "tvfs" / "T")) << "T: mounted at start";
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{
                               "Tables initialized", "Driveinfo read", "mounting TVFS-Drive F: ...",
                               "mounting TVFS-Drive T: ...", "Data read", "Semaphores created",
                               "Threads created and started"}));
  // Drops the runs of the start, so that the list read after the close holds the unmounts alone.
  ToolRuns();
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(ToolRuns(), std::vector<std::string>{"tvumount [T:]"}) << "one unmount pass";
  EXPECT_FALSE(fs::exists(home / "tvfs" / "T"));
  // The mark is 1 although T: is gone by now: WMClose writes the profile first and unmounts
  // afterwards, so the next start mounts the drive again.
  EXPECT_EQ(StoredDrive('T').bmounted, 1u);
  Drive f = StoredDrive('F');
  EXPECT_EQ(f.bmounted, 0u) << "F: is a drive of the map: tvmount refused it";
  EXPECT_EQ(f.cache, 0u) << "the Setup page keeps no cache size for a drive that is not mounted";
}

// With a prepared answer the tool never runs, so the mark can come only from the code and from
// what was there before. Code 85 leaves T: marked as mounted, code 7 clears the mark, and code 7
// with T: mounted beforehand keeps it.
TEST_F(App, MountAnswersDecideTheMark) {
  struct Case { int code; bool tvfsBefore; ULONG stored; } cases[] = {
      {85, false, 1}, {7, false, 0}, {7, true, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    StoreDrives({{'T', {1, 5}}});
    if (c.tvfsBefore) {
      ASSERT_EQ(Tool("tvmount T:"), 0);
    }
    Answer("tvmount", c.code);
    Start();
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(StoredDrive('T').bmounted, c.stored);
    if (fs::exists(home / "tvfs" / "T")) Tool("tvumount T: -f");
    fs::remove(wrappers / "code-tvmount");
    fs::remove(trace);
  }
}

// No profile is stored here, so the start can learn of U: only by finding it mounted. From then on
// it is treated like a stored drive: unmounted at the close and saved with its mark set.
TEST_F(App, DriveMountedBeforeStartIsUnmountedAndSavedAsMounted) {
  ASSERT_EQ(Tool("tvmount U:"), 0);
  Start();
  ToolRuns();
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(ToolRuns(), std::vector<std::string>{"tvumount [U:]"});
  EXPECT_FALSE(fs::exists(home / "tvfs" / "U"));
  EXPECT_EQ(StoredDrive('U').bmounted, 1u);
}

TEST_F(App, EverySignalClosesOnceAndSaves) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    StoreDrives({{'T', {1, 0}}});
    Start();
    ToolRuns();
    // Two close requests at once: the stopped process receives both before
    // its message loop can look at either.
    kill(pid, SIGSTOP);
    kill(pid, sig);
    // The second signal has to be a different one, since a standard signal that is already pending
    // is not queued a second time. SIGTERM is paired with SIGHUP, the other two with SIGTERM. The
    // single unmount in the log then shows that the close ran once.
    kill(pid, sig == SIGTERM ? SIGHUP : SIGTERM);
    kill(pid, SIGCONT);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ToolRuns(), std::vector<std::string>{"tvumount [T:]"});
    ULONG max = 0;
    EXPECT_TRUE(Query("ZARVEL.INI", "TVFS-Drives", "max", &max, 4));
    fs::remove(home / "ZARVEL.INI");
    fs::remove(trace);
  }
}

TEST_F(App, SecondCopyRefusesAndChangesNothing) {
  StoreDrives({{'T', {1, 0}}});
  Start();
  ToolRuns();
  // Taken after the start has finished, so a later change of the time would point to the second
  // copy.
  auto before = fs::last_write_time(home / "ZARVEL.INI");
  pid_t second = Spawn();
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(ToolRuns().empty()) << "the second copy ran no tool";
  EXPECT_EQ(fs::last_write_time(home / "ZARVEL.INI"), before);
  EXPECT_EQ(Close(), 0);
}

// The processes whose environment holds `entry` ("NAME=value").
std::vector<pid_t> ProcessesWith(const std::string &entry) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(in, var, '\0');)
      if (var == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
  }
  return found;
}

// Run only by the test below: it fails while a copy it started runs, as a
// test does whose wait for a copy timed out.
TEST_F(App, DISABLED_FailsWhileACopyRuns) {
  Spawn();
  ASSERT_TRUE(WaitFor([&] { return TraceHas("Threads created and started"); }));
  FAIL() << "failed on purpose";
}

// A test that fails leaves nothing running: the copy it started, and what
// that copy started, end with it.
TEST_F(App, AFailedTestLeavesNoCopyRunning) {
  const std::string mark = "ZARVEL_TEST_MARK=" + home.filename().string();
  std::vector<std::string> env{mark};
  for (char **e = environ; *e; e++) env.emplace_back(*e);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  const char *argv[] = {self.c_str(), "--gtest_filter=App.DISABLED_FailsWhileACopyRuns",
                        "--gtest_also_run_disabled_tests", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t run = -1;
  ASSERT_EQ(posix_spawn(&run, self.c_str(), &fa, nullptr, const_cast<char **>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(run, &status, WNOHANG) == run; }, 120s);
  if (!ended) kill(run, SIGKILL), waitpid(run, &status, 0);
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the failing test did not fail";
  // What the failed test's end started (its unmount) finishes first.
  EXPECT_TRUE(WaitFor([&] { return ProcessesWith(mark).empty(); }, 10s))
      << ProcessesWith(mark).size() << " processes of the failed test still run";
  for (pid_t left : ProcessesWith(mark)) kill(left, SIGKILL);
}

// A second copy on the same home with a runtime directory of its own (a
// desktop launch beside a shell without XDG_RUNTIME_DIR) meets no mutex of
// the first copy: the home itself refuses it. It names the home, runs no
// tool, and leaves the first copy's drive and profile as they are.
TEST_F(App, SecondCopyOnTheSameHomeIsRefusedWhateverItsRuntimeDirectory) {
  StoreDrives({{'T', {1, 0}}});
  Start();
  ToolRuns();
  auto before = fs::last_write_time(home / "ZARVEL.INI");
  fs::create_directories(home / "xdg");
  fs::permissions(home / "xdg", fs::perms::owner_all, fs::perm_options::replace);
  // Exactly one of own and xdg is set in each case. Where own is null, ZARVEL_RUNTIME_DIR is
  // unset, so that XDG_RUNTIME_DIR can take effect.
  struct Case { const char *what, *own, *xdg; } cases[] = {
      {"its own ZARVEL_RUNTIME_DIR", "run2", nullptr},
      {"another XDG_RUNTIME_DIR", nullptr, "xdg"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The first copy goes on writing to the removed file through its open handle, so the new file
    // holds the second copy's lines only and the count of one below is exact.
    fs::remove(home / "stderr");
    if (c.own) setenv("ZARVEL_RUNTIME_DIR", (home / c.own).c_str(), 1);
    else unsetenv("ZARVEL_RUNTIME_DIR");
    const char *oldXdg = getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    std::string keptXdg = oldXdg ? oldXdg : "";
    if (c.xdg) setenv("XDG_RUNTIME_DIR", (home / c.xdg).c_str(), 1);
    pid_t second = Spawn();
    setenv("ZARVEL_RUNTIME_DIR", (home / "run").c_str(), 1);
    if (oldXdg) setenv("XDG_RUNTIME_DIR", keptXdg.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::vector<std::string> err = Lines(home / "stderr");
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("another copy is running"), std::string::npos) << err[0];
    EXPECT_NE(err[0].find(home.string()), std::string::npos) << "names the home: " << err[0];
    EXPECT_TRUE(ToolRuns().empty()) << "the second copy ran no tool";
    EXPECT_TRUE(fs::is_directory(home / "tvfs" / "T")) << "the first copy's drive is still mounted";
    EXPECT_EQ(fs::last_write_time(home / "ZARVEL.INI"), before);
  }
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(ToolRuns(), std::vector<std::string>{"tvumount [T:]"});
}

// Copies on different homes run side by side, each with its own drive, and
// both close cleanly, also when they share the user's runtime directory.
TEST_F(App, CopiesOnDifferentHomesRunTogether) {
  StoreDrives({{'T', {1, 0}}});
  fs::create_directories(home / "xdg");
  fs::permissions(home / "xdg", fs::perms::owner_all, fs::perm_options::replace);
  const char *oldXdg = getenv("XDG_RUNTIME_DIR");
  std::string keptXdg = oldXdg ? oldXdg : "";
  unsetenv("ZARVEL_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", (home / "xdg").c_str(), 1);
  Start();
  fs::path other = home / "other";
  fs::create_directories(other / "run");
  Write(other / "drives", testhome::FixedAndSimulatedMap(home / "c", ""));
  {
    HINI hini = PrfOpenProfile(NULLHANDLE, (other / "ZARVEL.INI").c_str());
    Drive d{1, 0};
    PrfWriteProfileData(hini, "TVFS-Drives", "20", &d, sizeof d);  // U:
    ULONG max = 26;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
  setenv("ZARVEL_HOME", other.c_str(), 1);
  setenv("ZARVEL_PM_TRACE", (other / "pm.trace").c_str(), 1);
  pid_t second = Spawn();
  setenv("ZARVEL_HOME", home.c_str(), 1);
  setenv("ZARVEL_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("ZARVEL_PM_TRACE", trace.c_str(), 1);
  if (oldXdg) setenv("XDG_RUNTIME_DIR", keptXdg.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  bool started = WaitFor([&] {
    for (const std::string &line : Lines(other / "pm.trace"))
      if (line.find("Threads created and started") != std::string::npos) return true;
    return false;
  });
  EXPECT_TRUE(started) << "the copy on the other home started";
  EXPECT_TRUE(fs::is_directory(other / "tvfs" / "U"));
  EXPECT_TRUE(fs::is_directory(home / "tvfs" / "T"));
  kill(second, SIGTERM);
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; });
  if (!ended) kill(second, SIGKILL), waitpid(second, &status, 0);
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(other / "tvfs" / "U")) << "the other copy unmounted its own drive";
  EXPECT_TRUE(fs::is_directory(home / "tvfs" / "T")) << "and left this one alone";
  EXPECT_EQ(Close(), 0);
}

// A home without a drive map (an installed program's first start) gets the
// map of this machine before the drives are read; C: is the root.
TEST_F(App, FirstStartWithoutADriveMapWritesOne) {
  // SetUp has written a map, so it has to go before the start counts as a first one.
  fs::remove(home / "drives");
  Start();
  EXPECT_EQ(Close(), 0);
  std::vector<std::string> map = Lines(home / "drives");
  EXPECT_NE(std::find(map.begin(), map.end(), "C:  fixed      /"), map.end());
  bool said = false;
  for (const std::string &line : Lines(home / "stderr"))
    said |= line.find("wrote the drive map " + (home / "drives").string()) != std::string::npos;
  EXPECT_TRUE(said) << "the program says where the new map is";
}

// Two copies started at the same moment: exactly one runs, the other says
// why and leaves with 1 before it mounts anything or reads the profile.
TEST_F(App, OfTwoCopiesStartedTogetherOneRuns) {
  StoreDrives({{'T', {1, 0}}});
  // Which copy wins depends on timing, so the race is repeated to meet different interleavings.
  for (int pair = 0; pair < 20; pair++) {
    SCOPED_TRACE(pair);
    fs::remove(home / "stderr");
    fs::remove(log);
    pid_t copies[2] = {Spawn(), Spawn()};
    int status = 0, refused = -1;
    bool oneEnded = WaitFor([&] {
      for (int i = 0; i < 2 && refused < 0; i++)
        if (waitpid(copies[i], &status, WNOHANG) == copies[i]) refused = i;
      return refused >= 0;
    }, 20s);
    if (!oneEnded) {
      // Neither copy is in pid yet, so TearDown would not end them; both have to be killed and
      // reaped here.
      for (pid_t c : copies) kill(c, SIGKILL), waitpid(c, nullptr, 0);
      FAIL() << "both copies run";
    }
    // If copy 0 was refused, 1 - 0 picks copy 1, and the other way round. From here the survivor
    // is the fixture's child.
    pid = copies[1 - refused];
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    ASSERT_TRUE(WaitFor([&] { return TraceHas("Threads created and started"); }));
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"tvmount [T:]", "tvumount [T:]"})) << "one copy ran";
    int refusals = 0;
    for (const std::string &line : Lines(home / "stderr"))
      refusals += line.find("another copy is running") != std::string::npos;
    EXPECT_EQ(refusals, 1) << "the refused copy said why";
    fs::remove(trace);
  }
}

// A runtime directory that cannot hold the program's mutex: the program
// says why and leaves with 1, with no tool run and the profile untouched.
TEST_F(App, RefusedRuntimeDirectoryStartsNothing) {
  StoreDrives({{'T', {1, 0}}});
  fs::create_directories(home / "open");
  // Set explicitly, because the process's umask would take write permission away from a directory
  // that is merely created.
  fs::permissions(home / "open", fs::perms::all);
  // The link leads to the proper runtime directory, so the refusal can be due only to the link
  // itself.
  fs::create_directory_symlink(home / "run", home / "link");
  Write(home / "file", "");
  struct Case { const char *what; fs::path dir; } cases[] = {
      {"writable by others", home / "open"}, {"a symbolic link", home / "link"},
      {"a file", home / "file"}, {"cannot be made", home / "none" / "run"}};
  auto before = fs::last_write_time(home / "ZARVEL.INI");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home / "stderr");
    setenv("ZARVEL_RUNTIME_DIR", c.dir.c_str(), 1);
    pid = Spawn();
    setenv("ZARVEL_RUNTIME_DIR", (home / "run").c_str(), 1);
    EXPECT_EQ(WaitForExit(), 1);
    EXPECT_TRUE(ToolRuns().empty());
    // The mutex is claimed before the window system is initialized, so a refused copy leaves no
    // trace file at all.
    EXPECT_FALSE(fs::exists(trace)) << "no window was made";
    EXPECT_EQ(fs::last_write_time(home / "ZARVEL.INI"), before);
    std::vector<std::string> err = Lines(home / "stderr");
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("runtime directory"), std::string::npos) << err[0];
  }
}

// One stored link in the profile's own layout (848 bytes).
std::string StoredLink(const std::string &tvfsDir, const std::string &linkDir, char drive, ULONG serno,
                       const std::string &param) {
  // Follows the offsets of INI_ITEM: TVFS directory at 0, link directory at 260, media name at
  // 520, parameters at 777, drive at 812, serial number at 816 and the link flags from 820. Each
  // replace swaps as many bytes as it inserts, so the length stays 848 and the zeros behind each
  // text end it.
  std::string item(848, '\0');
  item.replace(0, tvfsDir.size(), tvfsDir);
  item.replace(260, linkDir.size(), linkDir);
  item.replace(520, 5, "Media");
  item.replace(777, param.size(), param);
  // A link stores the letter itself, 84 for T:, unlike the drive records, whose keys use the index
  // 19.
  ULONG d = static_cast<unsigned char>(drive);
  memcpy(&item[812], &d, 4);
  memcpy(&item[816], &serno, 4);
  item[820] = 1;  // read
  return item;
}

// Stored links come back at start and are written back at close, unchanged:
// those of a mounted drive from its page, the one without a page from
// aside. A damaged "max" far beyond the stored keys, or gaps between the
// keys, read exactly what the profile holds.
TEST_F(App, StoredLinksSurviveStartAndClose) {
  const std::string onT1 = StoredLink("\\cd", "E:\\DATA", 'T', 0x77, "-r ");
  const std::string onT2 = StoredLink("\\music", "F:\\Songs and more", 'T', 0x78, "");
  const std::string onX = StoredLink("\\x", "E:\\OTHER", 'X', 0x79, "-w ");
  // In the case with gaps, a max of 10 covers the keys 0 to 9, so 0, 4 and 9 are read. Key "10"
  // lies outside, and "07" is not how the number 7 is written as a key. Each case must therefore
  // yield the same three links.
  struct Case {
    const char *what;
    ULONG max;
    std::vector<std::pair<std::string, std::string>> keys;
  } cases[] = {
      {"sound", 3, {{"0", onT1}, {"1", onX}, {"2", onT2}}},
      {"max of 0xFFFFFFFF", 0xFFFFFFFF, {{"0", onT1}, {"1", onX}, {"2", onT2}}},
      {"gaps between the keys", 10, {{"9", onT2}, {"0", onT1}, {"4", onX}, {"10", onX}, {"07", onX}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Removed as a whole, because writing the next case over it would leave keys of the previous
    // one behind.
    fs::remove(home / "ZARVEL.INI");
    StoreDrives({{'T', {1, 0}}});
    HINI hini = PrfOpenProfile(NULLHANDLE, (home / "ZARVEL.INI").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    for (auto &[key, item] : c.keys)
      PrfWriteProfileData(hini, "TVFS-Dirs", key.c_str(), const_cast<char *>(item.data()), 848);
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", const_cast<ULONG *>(&c.max), 4);
    PrfCloseProfile(hini);

    Start();
    EXPECT_EQ(Close(), 0);
    ULONG max = 0;
    ASSERT_TRUE(Query("ZARVEL.INI", "TVFS-Dirs", "max", &max, 4));
    ASSERT_EQ(max, 3u);
    const std::string expected[] = {onT1, onT2, onX};  // the page's links, then the one aside
    for (ULONG n = 0; n < max; n++) {
      std::string got(848, '\0');
      ASSERT_TRUE(Query("ZARVEL.INI", "TVFS-Dirs", std::to_string(n).c_str(), got.data(), 848)) << n;
      EXPECT_EQ(got, expected[n]) << n;
    }
    fs::remove(trace);
  }
}

// Every key of "TVFS-Dirs" with its value.
std::map<std::string, std::string> DirsValues(const fs::path &file) {
  std::map<std::string, std::string> values;
  HINI hini = PrfOpenProfile(NULLHANDLE, file.c_str());
  ULONG cb = 0;
  if (hini == NULLHANDLE || !PrfQueryProfileSize(hini, "TVFS-Dirs", nullptr, &cb)) return values;
  std::string names(cb, '\0');
  // With no key given, the query returns the names of all keys, each ended by a zero, with an
  // empty name at the end; the loop below steps from name to name until it meets that one.
  PrfQueryProfileData(hini, "TVFS-Dirs", nullptr, names.data(), &cb);
  for (size_t at = 0; at < names.size() && names[at]; at += strlen(&names[at]) + 1) {
    const char *key = &names[at];
    ULONG size = 0;
    PrfQueryProfileSize(hini, "TVFS-Dirs", key, &size);
    std::string value(size, '\0');
    PrfQueryProfileData(hini, "TVFS-Dirs", key, value.data(), &size);
    values[key] = value;
  }
  PrfCloseProfile(hini);
  return values;
}

// A value under a link key that is no link record is kept byte for byte,
// however the links are numbered again: one that a link's key would take
// moves to the keys from "max" up, which are never read as links; one that
// lies there already stays. A second value under a key that is there
// already (written by hand) is read by nobody, and stays in the file too.
// Run after run nothing is lost or multiplied.
TEST_F(App, UnreadableStoredValuesAreKept) {
  const std::string links[] = {StoredLink("\\cd", "E:\\DATA", 'T', 0x77, "-r "),
                               StoredLink("\\music", "F:\\Songs", 'T', 0x78, ""),
                               StoredLink("\\x", "E:\\OTHER", 'X', 0x79, "-w ")};
  // None of these is 848 bytes long, so none can pass for a link record. Each has its own length
  // and fill, so it can be recognized wherever it ends up.
  const std::string small = "tiny", big(900, 'b'), kept(100, 'k'), twin(300, 't');
  StoreDrives({{'T', {1, 0}}});
  HINI hini = PrfOpenProfile(NULLHANDLE, (home / "ZARVEL.INI").c_str());
  ASSERT_NE(hini, NULLHANDLE);
  ULONG max = 11, cLinks = 0;
  for (ULONG n = 0; n < max; n++) {
    // Keys 1 and 8 get the unreadable values and the other nine of the eleven get links. After the
    // close the links take 0 to 8, so the values from 1 and 8 have to move to 9 and 10, while key
    // 12 is not in the way.
    const std::string &value = n == 1 ? small : n == 8 ? big : links[cLinks++ % 3];
    PrfWriteProfileData(hini, "TVFS-Dirs", std::to_string(n).c_str(), value.data(), static_cast<ULONG>(value.size()));
  }
  PrfWriteProfileData(hini, "TVFS-Dirs", "12", kept.data(), static_cast<ULONG>(kept.size()));
  PrfWriteProfileData(hini, "TVFS-Dirs", "x9", twin.data(), static_cast<ULONG>(twin.size()));
  PrfWriteProfileData(hini, "TVFS-Dirs", "max", &max, 4);
  PrfCloseProfile(hini);
  ASSERT_EQ(cLinks, 9u);
  // Key "x9" becomes a second key "12".
  std::string file = Bytes(home / "ZARVEL.INI");
  // The length of 3 takes in the zero that ends the name, so the search matches the complete key
  // name.
  size_t at = file.find(std::string("x9", 3));
  ASSERT_NE(at, std::string::npos);
  file.replace(at, 2, "12");
  Write(home / "ZARVEL.INI", file);

  // The second run starts from what the first one saved, with max now 9 and the moved values
  // already above it; the same expectations must hold with nothing moving again.
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    Start();
    EXPECT_EQ(Close(), 0);
    std::map<std::string, std::string> values = DirsValues(home / "ZARVEL.INI");
    ULONG stored = 0;
    ASSERT_EQ(values["max"].size(), 4u);
    memcpy(&stored, values["max"].data(), 4);
    EXPECT_EQ(stored, cLinks);
    for (ULONG n = 0; n < cLinks; n++) EXPECT_EQ(values[std::to_string(n)].size(), 848u) << n;
    EXPECT_EQ(values["9"], small);
    EXPECT_EQ(values["10"], big);
    EXPECT_EQ(values["12"], kept);
    // That makes 13. The second value of key 12 is not among them, since the map holds one value
    // for a name; hence the search in the raw bytes below.
    EXPECT_EQ(values.size(), cLinks + 4u) << "max, the links and the three kept values";
    std::string bytes = Bytes(home / "ZARVEL.INI");
    size_t twinAt = bytes.find(twin);
    ASSERT_NE(twinAt, std::string::npos) << "the second value of key 12 is gone";
    EXPECT_EQ(bytes.find(twin, twinAt + 1), std::string::npos) << "the second value of key 12 multiplied";
    fs::remove(trace);
  }
}

TEST_F(App, DamagedOrUnreadableProfileStartsWithClearedDrives) {
  // The damaged bytes contain zeros, so their length of 19 is given; as a plain C string they
  // would end after the fifth byte.
  struct Case { const char *what; std::string bytes; bool directory; } cases[] = {
      {"damaged", std::string("\xFF\xFF\xFF\xFF\x40\0\0\0\x10\0\0\0garbage", 19), false},
      {"not a profile", "[TVFS-Drives]\nmax=26\n", false},
      {"a directory", "", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears a file as well as a directory, so each case can put its own kind in this place.
    fs::remove_all(home / "ZARVEL.INI");
    if (c.directory)
      fs::create_directories(home / "ZARVEL.INI");
    else
      Write(home / "ZARVEL.INI", c.bytes);
    Start();
    EXPECT_TRUE(ToolRuns().empty()) << "no drive was mounted";
    EXPECT_EQ(Close(), 0);
    fs::remove(trace);
  }
  fs::remove_all(home / "ZARVEL.INI");
}

}  // namespace
