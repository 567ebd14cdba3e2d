// The Debian package as a user gets it: unpacked into a temporary root with
// dpkg -x, its dependencies, its files, its tools run from there, and the
// program started offscreen from there and closed by a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_home.h"
#include "wait_for.h"

// Finds the newest zarvel_*.deb of the build, unpacks it once for the suite and lets the cases
// inspect the tree under `root` or run its programs. All cases share that tree, while SetUp gives
// each its own `home` beside it. Session() lists the environment entries a case needs,
// Environment() merges them into this process's own, and RunProgram() starts a program, waits for
// it and returns its output. The last case spawns the program itself, because it has to signal it
// while it runs.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `code` stays -1 when the program could not be started or was ended by a signal, so it never
// equals a real exit status, which is 0 to 255.
struct Result {
  int code = -1;
  std::string out;  // standard output; standard error goes to `err`
  std::string err;
};

// A file that cannot be opened reads as an empty string. The polling of pm.trace relies on this,
// since the trace may not exist yet.
std::string ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// This process's environment with entries replaced; an empty value
// removes the entry.
std::vector<std::string> Environment(const std::map<std::string, std::string> &env) {
  std::vector<std::string> out;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    // The name is the text before the first '=', so "PATH=/bin" is looked up as "PATH". Dropping
    // replaced entries here keeps a name from appearing twice in the result.
    if (!env.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (auto &[k, v] : env)
    if (!v.empty()) out.push_back(k + "=" + v);
  return out;
}

// Runs a program by its words with extra environment entries, output
// caught in files below `dir`; no shell.
Result RunProgram(const std::vector<std::string> &words, const fs::path &dir,
           const std::map<std::string, std::string> &env = {}, const std::string &input = "") {
  // The file names are fixed, so a later run in the same `dir` overwrites them and two runs there
  // must not overlap. Files instead of pipes mean a child with much output cannot block while this
  // process waits for it.
  fs::path in = dir / "run.in", out = dir / "run.out", err = dir / "run.err";
  // The unnamed stream is closed at the end of this statement, so the input is on file before the
  // child opens it.
  std::ofstream(in, std::ios::binary) << input;
  std::vector<std::string> envText = Environment(env);
  std::vector<char *> argv, envp;
  // argv and envp hold pointers into `words` and `envText`, so neither may change until the spawn
  // has returned.
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  for (std::string &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  Result r;
  // Returns an error number instead of setting errno. A name without a slash, such as "dpkg", is
  // searched in this process's PATH, not in the one passed by `env`.
  int rc = posix_spawnp(&pid, words[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.err = "cannot start " + words[0];
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// Width and height of a PNG file, from its IHDR chunk; 0 and 0 when the
// file is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const fs::path &p) {
  std::string b = ReadAll(p);
  // The signature takes 8 bytes and the chunk length 4, so the type is at 12, the width at 16 and
  // the height at 20: 24 bytes in all. The size is tested first because compare() throws when its
  // position lies past the end.
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be = [&](size_t at) {
    uint32_t v = 0;
    // Most significant byte first: 00 00 01 00 gives 256. Without the cast, a byte above 7F could
    // be sign-extended where char is signed, and 00 00 00 80 would not give 128.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return {be(16), be(20)};
}

class Package : public ::testing::Test {
 protected:
  static inline fs::path deb, root, scratch;
  // Optional, so that the directory is made in SetUpTestSuite and not during static
  // initialization.
  static inline std::optional<testhome::TempDir> scratchDir;

  // The newest package of the build, unpacked once for all cases.
  static void SetUpTestSuite() {
    fs::file_time_type newest = fs::file_time_type::min();
    // With `ec`, a package directory that does not exist gives an empty loop instead of an
    // exception; `deb` then stays empty and SetUp reports it.
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(ZARVEL_PACKAGE_DIR, ec))
      if (e.path().extension() == ".deb" && e.path().filename().string().rfind("zarvel_", 0) == 0 &&
          e.last_write_time() >= newest) {
        newest = e.last_write_time();
        deb = e.path();
      }
    scratchDir.emplace("zarvel-package");
    scratch = scratchDir->Path();
    root = scratch / "root";
    // The result is not looked at here: SetUp checks for usr/bin/zarvel before each case, and a
    // failed assertion there skips the case's body.
    if (!deb.empty()) RunProgram({"dpkg", "-x", deb.string(), root.string()}, scratch);
  }
  static void TearDownTestSuite() { scratchDir.reset(); }

  fs::path home;  // a fresh ZARVEL_HOME for the case

  void SetUp() override {
    ASSERT_FALSE(deb.empty()) << "no zarvel_*.deb in " << ZARVEL_PACKAGE_DIR << " (cpack -G DEB makes it)";
    ASSERT_TRUE(fs::is_regular_file(root / "usr/bin/zarvel")) << "dpkg -x of " << deb << " failed";
    home = scratch / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(home / "c");
    std::ofstream(home / "drives") << testhome::FixedAndSimulatedMap(home / "c", "E");
  }

  // The environment of a user's session that runs the unpacked package.
  std::map<std::string, std::string> Session() {
    fs::path runtime = home / "xdg-runtime";
    fs::create_directories(runtime);
    // create_directories follows the umask, which often leaves 0755. Qt warns about a runtime
    // directory that others may enter, and the last case checks that its stderr holds no such
    // warning.
    fs::permissions(runtime, fs::perms::owner_all);
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // The empty ZARVEL_RUNTIME_DIR makes Environment() remove an inherited one. The unpacked
    // usr/bin comes first in PATH, so its tools are found before installed ones.
    return {{"ZARVEL_HOME", home.string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"ZARVEL_RUNTIME_DIR", ""},
            {"PATH", (root / "usr/bin").string() + ":" + path},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ZARVEL_TVFS_MODE", "links"},
            {"ZARVEL_DESKTOP", "0"},
            {"ZARVEL_PM_TRACE", (home / "pm.trace").string()}};
  }
};

TEST_F(Package, DeclaresWhatItNeedsAtRunTime) {
  Result depends = RunProgram({"dpkg-deb", "--field", deb.string(), "Depends"}, scratch);
  ASSERT_EQ(depends.code, 0) << depends.err;
  // These are substring searches, so "libicu" also matches a package name that goes on with a
  // version number.
  for (const char *lib : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libblkid1", "libc6", "libstdc++6",
                          "qt6-qpa-plugins", "libfuse3-3", "libicu"})
    EXPECT_NE(depends.out.find(lib), std::string::npos) << lib << " missing from: " << depends.out;
  // Every dependency names a package this system knows, in a version it has.
  Result sim = RunProgram({"apt-get", "install", "--simulate", "--no-install-recommends", deb.string()}, scratch);
  EXPECT_EQ(sim.code, 0) << sim.out << sim.err;
}

TEST_F(Package, HoldsTheProgramTheToolsTheDesktopEntryAndTheIcons) {
  for (const char *exe : {"zarvel", "tvmount", "tvumount", "tvlink", "tvulink", "tvfsd", "mediactl", "mkdrivemap", "inidump",
                          "iniload"}) {
    struct stat st {};
    // If stat fails, `st` is still all zero, so the mode check below fails as well instead of
    // reading garbage.
    EXPECT_EQ(stat((root / "usr/bin" / exe).c_str(), &st), 0) << exe;
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) << exe << " is no program all may run";
  }
  std::string entry = ReadAll(root / "usr/share/applications/zarvel.desktop");
  // The newlines at both ends make a whole line match: "\nExec=zarvel\n" accepts neither
  // "TryExec=zarvel" nor "Exec=zarvel %f". Categories has no closing newline because its value is
  // left open.
  for (const char *line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=ZARVEL\n", "\nExec=zarvel\n",
                           "\nIcon=zarvel\n", "\nTerminal=false\n", "\nCategories="})
    EXPECT_NE(entry.find(line), std::string::npos) << line << " missing from the desktop entry:\n" << entry;
  for (uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    std::string n = std::to_string(size);
    fs::path png = root / "usr/share/icons/hicolor" / (n + "x" + n) / "apps/zarvel.png";
    // A missing icon gives 0 and 0, so it fails here too.
    EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << png;
  }
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root))
    EXPECT_EQ(e.path().lexically_relative(root).string().rfind("usr", 0), 0u)
        << e.path() << ": the package installs below /usr only";
}

TEST_F(Package, ToolsRunFromTheUnpackedTree) {
  auto env = Session();
  fs::path bin = root / "usr/bin";
  Result mount = RunProgram({(bin / "tvmount").string(), "T:"}, home, env);
  EXPECT_EQ(mount.code, 0) << mount.err;
  EXPECT_TRUE(fs::is_directory(home / "tvfs" / "T"));
  // This run is refused because the first mount is still in force, so the order of the three runs
  // matters.
  EXPECT_EQ(RunProgram({(bin / "tvmount").string(), "T:"}, home, env).code, 85) << "T: is a TVFS drive already";
  EXPECT_EQ(RunProgram({(bin / "tvumount").string(), "T:"}, home, env).code, 0);

  // The text must already be in the exact form inidump writes, spacing and last newline included,
  // because the dump is compared with it byte for byte.
  const std::string text = "app \"TVFS-Drives\"\n  key \"max\" hex 1a000000\n";
  Result load = RunProgram({(bin / "iniload").string(), "-", (home / "P.INI").string()}, home, env, text);
  ASSERT_EQ(load.code, 0) << load.err;
  Result dump = RunProgram({(bin / "inidump").string(), (home / "P.INI").string()}, home, env);
  EXPECT_EQ(dump.code, 0) << dump.err;
  EXPECT_EQ(dump.out, text);
}

TEST_F(Package, ProgramStartsOffscreenAndClosesOnSigterm) {
  auto env = Session();
  std::vector<std::string> envText = Environment(env);
  std::vector<char *> envp;
  for (std::string &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = (root / "usr/bin/zarvel").string();
  char *argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (home / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (home / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);

  auto traceHas = [&](const std::string &text) { return ReadAll(home / "pm.trace").find(text) != std::string::npos; };
  bool started = WaitFor([&] { return traceHas("Threads created and started"); });
  int status = 0;
  bool ended = false;
  // The signal waits for the trace line, because SIGTERM sent before the program handles it would
  // kill it by default.
  if (started) {
    kill(pid, SIGTERM);
    // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps it,
    // so `ended` must keep the code below from waiting again.
    ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  }
  // Covers both a program that never started up and one that ignored SIGTERM. It comes before the
  // assertions, which leave the function and would otherwise leave the child running.
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string err = ReadAll(home / "stderr");
  ASSERT_TRUE(started) << "the window did not show; trace:\n" << ReadAll(home / "pm.trace") << "stderr:\n" << err;
  ASSERT_TRUE(ended) << "SIGTERM did not close the program";
  // A death by the signal itself is not WIFEXITED, so only an orderly exit with 0 passes.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ", stderr:\n" << err;
  EXPECT_TRUE(fs::is_regular_file(home / "ZARVEL.INI")) << "the close saves the profile";
  EXPECT_EQ(err.find("QStandardPaths"), std::string::npos) << "a private runtime directory gives no warning:\n"
                                                           << err;
  Result dump = RunProgram({(root / "usr/bin/inidump").string(), (home / "ZARVEL.INI").string()}, home, env);
  EXPECT_EQ(dump.code, 0) << dump.err;
  EXPECT_NE(dump.out.find("app \"TVFS-Drives\""), std::string::npos) << dump.out;
}

}  // namespace
