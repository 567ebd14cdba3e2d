// The temporary ZARVEL_HOME of the drive and TVFS tests.
#include "home_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Gives each test a temporary home that lives from SetUp to TearDown, and helpers that run built
// commands, limit file sizes and turn directory trees into comparable text. The fixture's map,
// media and slot methods hand the current home to the testhome functions, so they need SetUp to
// have succeeded. RunTool passes on this process's environment, so what UseCopiesForAnotherUser
// sets there, or a FileSizeLimit still alive, also governs commands started afterwards.
extern char **environ;

void TempHome::SetUp() {
  temp_.emplace(testhome::HomeOptions{
      .prefix = "zarvel-drives", .base = testhome::TmpDir(), .runtime = testhome::Runtime::Run});
  // A fatal assertion leaves SetUp here, so `home` is never set from a directory that could not be
  // made.
  ASSERT_TRUE(temp_->Made());
  home = temp_->Home();
}

void TempHome::TearDown() { temp_.reset(); }

void TempHome::WriteMap(const std::string &text) { testhome::WriteMap(home, text); }

void TempHome::AddMedium(const std::string &name, const std::string &vol) { testhome::AddMedium(home, name, vol); }

void TempHome::WriteFile(const std::filesystem::path &rel, const std::string &content) {
  testhome::WriteFile(home, rel, content);
}

void TempHome::Insert(char letter, const std::string &name) { testhome::Insert(home, letter, name); }

void TempHome::Eject(char letter) { testhome::Eject(home, letter); }

// Standard error goes to a temporary file rather than a pipe, so a talkative command cannot block
// on a full pipe while this process only waits for it. The code stays -1 when the file cannot be
// made or the command cannot be started.
ToolResult RunTool(const std::vector<std::string> &words, int killAfterSeconds) {
  ToolResult result;
  const char *build = std::getenv("ZARVEL_BUILD_DIR");
  // The path is built in full because posix_spawn does not search PATH; an empty `words` makes
  // at() throw.
  std::string program = std::string(build ? build : ".") + "/bin/" + words.at(0);

  char errName[] = "/tmp/zarvel-tool-err-XXXXXX";
  int errFd = mkstemp(errName);
  if (errFd < 0) return result;
  // The name goes at once, but the open descriptor keeps the file usable until the last one is
  // closed, so no return path has to delete it.
  unlink(errName);

  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    bool killed = false;
    if (killAfterSeconds > 0) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(killAfterSeconds);
      // WNOHANG returns 0 while the command still runs, so the loop polls every 20 ms until it
      // ends or the deadline passes. A command that ends in time is already reaped here and must
      // not be waited for again.
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          killed = true;
          break;
        }
        usleep(20 * 1000);
      }
    }
    // Blocks in two cases only: no time limit was given, or the command was just killed and still
    // has to be reaped. A signal that interrupts the wait merely repeats it.
    if (killed || killAfterSeconds <= 0)
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    // -2 means killed at the deadline, 0 to 255 is the command's own exit status, and 99 stands
    // for an end by some other signal.
    result.code = killed ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  }
  // The command wrote through a duplicate of this descriptor and so moved the shared file offset
  // to the end; without the rewind nothing would be read.
  lseek(errFd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(errFd, buf, sizeof buf)) > 0) result.err.append(buf, static_cast<size_t>(n));
  close(errFd);
  return result;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  // An ignored signal stays ignored across exec, so commands started meanwhile also get a failed
  // write instead of being ended by SIGXFSZ.
  oldHandler_ = signal(SIGXFSZ, SIG_IGN);
  rlimit lim {};
  getrlimit(RLIMIT_FSIZE, &lim);
  old_ = lim.rlim_cur;
  // Only the soft limit is lowered; the hard one stays, which lets the destructor raise it again
  // without privileges.
  lim.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim {};
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = old_;
  setrlimit(RLIMIT_FSIZE, &lim);
  signal(SIGXFSZ, oldHandler_);
}

std::string TreeSnapshot(const std::filesystem::path &dir) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::path &p = it->path();
    std::string rel = p.lexically_relative(dir).string();
    struct stat st {};
    // lstat describes a link itself, and the iterator does not descend through linked directories,
    // so a link is recorded by its target text alone. The octal mode includes the type bits: a
    // file holding "abc" may give "a/f mode=100644 size=3 data=abc".
    lstat(p.c_str(), &st);
    std::ostringstream line;
    line << rel << " mode=" << std::oct << st.st_mode << std::dec;
    if (S_ISLNK(st.st_mode)) {
      line << " -> " << std::filesystem::read_symlink(p, ec).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      line << " size=" << st.st_size << " data=" << content.str();
    }
    lines.push_back(line.str());
  }
  // Directory order is unspecified; sorting makes two snapshots of equal trees equal strings.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

namespace {

// Appends unsorted lines for `dir` and recurses while `depth` is above 0. With depth 1, "a/" and
// "a/b/" are listed but nothing inside a/b; this bound also ends the descent when links form a
// cycle.
void ViewInto(const std::filesystem::path &dir, const std::string &prefix, int depth,
              std::vector<std::string> &lines) {
  std::error_code ec;
  std::vector<std::string> names;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  for (const std::string &name : names) {
    std::filesystem::path p = dir / name;
    std::string rel = prefix + name;
    struct stat st {};
    // stat follows links, so a linked file or directory looks like a real one, and a dangling link
    // ends up as "rel ?".
    if (stat(p.c_str(), &st) != 0) {
      lines.push_back(rel + " ?");
    } else if (S_ISDIR(st.st_mode)) {
      lines.push_back(rel + "/");
      if (depth > 0) ViewInto(p, rel + "/", depth - 1, lines);
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      lines.push_back(rel + " = " + content.str());
    } else {
      lines.push_back(rel + " ?");
    }
  }
}

}  // namespace

std::string UnionView(const std::filesystem::path &dir, int depth) {
  std::vector<std::string> lines;
  ViewInto(dir, "", depth, lines);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> SanitizerOptionsFor(const std::filesystem::path &dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> options;
  for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char *value = getenv(name);
    if (!value) continue;
    std::string text = value;
    const std::string key = "suppressions=";
    for (size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos;) {
      // Accepts the key only at the start or after a colon, since it also occurs inside longer
      // option names. In "print_suppressions=0:suppressions=/x" the match at 6 follows an
      // underscore and is skipped; the one at 21 follows a colon and is taken.
      if (pos > 0 && text[pos - 1] != ':') {
        pos += key.size();
        continue;
      }
      size_t start = pos + key.size(), end = text.find(':', start);
      if (end == std::string::npos) end = text.size();
      // Named after the variable, so that the files of different sanitizers do not overwrite each
      // other in `dir`.
      fs::path copy = dir / (std::string(name) + ".supp");
      std::error_code ec;
      fs::copy_file(text.substr(start, end - start), copy, fs::copy_options::overwrite_existing, ec);
      fs::permissions(copy, fs::perms(0644), ec);
      text.replace(start, end - start, copy.string());
      // Resumes behind the inserted path, whose length may differ from the old one, so the copy's
      // own name is never searched.
      pos = start + copy.string().size();
    }
    options.push_back(std::string(name) + "=" + text);
  }
  return options;
}

// Changes the environment of the whole process and does not restore it. The old build directory is
// read before the variable is replaced at the end, and a command that cannot be copied throws
// before any variable is changed.
void UseCopiesForAnotherUser(const std::filesystem::path &dir, const std::vector<std::string> &commands) {
  namespace fs = std::filesystem;
  const char *build = std::getenv("ZARVEL_BUILD_DIR");
  fs::path from = fs::path(build ? build : ".") / "bin";
  fs::create_directories(dir / "bin");
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(dir / "bin", fs::perms(0755));
  for (const std::string &command : commands)
    fs::copy_file(from / command, dir / "bin" / command, fs::copy_options::overwrite_existing);
  for (const std::string &option : SanitizerOptionsFor(dir)) {
    // Splits at the first equals sign, because the sanitizer's value contains more of them.
    size_t eq = option.find('=');
    setenv(option.substr(0, eq).c_str(), option.substr(eq + 1).c_str(), 1);
  }
  setenv("ZARVEL_BUILD_DIR", dir.c_str(), 1);
}
