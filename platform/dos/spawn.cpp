// spawnvp: starts a program found along PATH without a shell and waits for
// it; the command line goes from the process code page to UTF-8 on the
// way. The child reads from /dev/null, keeps only descriptors 0, 1 and 2,
// and starts with default signal handling and no blocked signals.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "codepage.h"
#include "dos.h"
#include "program_path.h"
#include "spawn_words.h"
#include "tool_runs.h"

extern char **environ;

namespace zarvel::dos {

namespace {

constexpr int kAbnormalEnd = 99;
constexpr int kNotStarted = -1;

class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    actionsReady_ = true;
    ok_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
          posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
          posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    attrReady_ = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = posix_spawnattr_setsigmask(&attr_, &none) == 0 && posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETPGROUP) == 0;
  }
  ~SpawnSetup() {
    if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
    if (attrReady_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t *actions() const { return &actions_; }
  const posix_spawnattr_t *attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool actionsReady_ = false;
  bool attrReady_ = false;
  bool ok_ = false;
};

int WaitForChild(pid_t pid) {
  int status = 0;
  pid_t rc;
  do rc = waitpid(pid, &status, 0);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) return kAbnormalEnd;  // reaped elsewhere: how it ended is unknown
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return kAbnormalEnd;
}

}  // namespace

}  // namespace zarvel::dos

int spawnvp(int mode, const char *name, const char *const argv[]) {
  using namespace zarvel::dos;
  if (mode != P_WAIT || name == nullptr) return kNotStarted;
  const std::string file = FindProgram(name, std::getenv("PATH"));
  if (file.empty()) return kNotStarted;

  // The caller's text is in the process code page; the child, a Linux
  // program, gets its words in UTF-8.
  std::vector<std::string> words = CutWords(JoinArguments(argv));
  words.insert(words.begin(), name);
  for (std::string &word : words) word = TextToUtf8(word);
  std::vector<char *> childArgv;
  childArgv.reserve(words.size() + 1);
  for (std::string &word : words) childArgv.push_back(word.data());
  childArgv.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.ok()) return kNotStarted;
  ToolRun running;  // a close request waits for the run to end
  pid_t pid = 0;
  if (posix_spawn(&pid, file.c_str(), setup.actions(), setup.attr(), childArgv.data(), environ) != 0)
    return kNotStarted;
  return WaitForChild(pid);
}
