// The tracer of the kill tests: one loop that follows a traced process's
// threads from system call to system call and kills it at the chosen one.
#include "syscall_kill.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

extern char **environ;

namespace {

// Whether the stopped tracee is entering flock, the call that takes the
// tools' lock: nothing a command does before it changes a drive, so kill
// points are counted from there. Where the registers cannot be read so,
// every call counts.
bool EnteringFlock(pid_t pid) {
#if defined(__x86_64__)
  user_regs_struct regs {};
  return ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0 && regs.orig_rax == SYS_flock;
#else
  (void)pid;
  return true;
#endif
}

struct Tracing {
  pid_t process = -1;        // the thread group that is killed
  pid_t waitFor = -1;        // waitpid's first argument: the process, or -its group
  bool fromFlock = false;    // calls are counted from the one that takes the lock
  long killAt = 0;
};

volatile sig_atomic_t gGuardFired = 0;
void OnGuard(int) { gGuardFired = 1; }

// Whether the tracee stopped at a system call is entering it (not leaving
// it): from the kernel where it can tell, else by taking turns.
bool Entering(pid_t tid, std::map<pid_t, bool> &turn) {
  __ptrace_syscall_info info {};
  long got = ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void *>(sizeof info), &info);
  auto it = turn.try_emplace(tid, true).first;
  bool entering = got > 0 ? info.op == PTRACE_SYSCALL_INFO_ENTRY : it->second;
  it->second = !entering;
  return entering;
}

// Reaps what is left of the killed process's threads.
void Drain(pid_t waitFor) {
  int status = 0;
  while (waitpid(waitFor, &status, __WALL) >= 0 || errno == EINTR) {
  }
}

// Follows every traced thread of `t.process`, each stopped or about to
// stop, until the process ends or is killed at its `killAt`-th call.
KilledRun Follow(const Tracing &t) {
  KilledRun out;
  std::map<pid_t, bool> turn;
  bool locking = !t.fromFlock;
  while (true) {
    int status = 0;
    pid_t tid = waitpid(t.waitFor, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR && gGuardFired) {
        kill(t.process, SIGKILL);
        Drain(t.waitFor);
        out.killed = true;
        return out;
      }
      if (errno == EINTR) continue;
      return out;  // nothing traced is left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      turn.erase(tid);
      if (tid != t.process) continue;
      if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
      Drain(t.waitFor);
      return out;
    }
    if (!WIFSTOPPED(status)) continue;
    long pass = 0;
    if (status >> 16) {
      // An event (a new thread, a stop asked for): the thread goes on.
    } else if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass = WSTOPSIG(status);  // a signal of the process's own: delivered
    } else if (Entering(tid, turn)) {
      if (!locking) locking = EnteringFlock(tid);
      if (locking && ++out.calls == t.killAt) {
        kill(t.process, SIGKILL);
        Drain(t.waitFor);
        out.killed = true;
        return out;
      }
    }
    ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void *>(pass));
  }
}

}  // namespace

KilledRun RunKilledAt(const std::vector<std::string> &words, long killAt) {
  KilledRun out;
  const char *build = std::getenv("ZARVEL_BUILD_DIR");
  std::string program = std::string(build ? build : ".") + "/bin/" + words.at(0);
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  // Under ASan the leak check at exit traces the process itself, which a
  // traced process cannot: it is left to the runs that are not traced.
  std::vector<std::string> env;
  bool hasAsan = false;
  for (char **e = environ; *e; ++e) {
    env.emplace_back(*e);
    if (env.back().rfind("ASAN_OPTIONS=", 0) == 0) {
      env.back() += ":detect_leaks=0";
      hasAsan = true;
    }
  }
  if (!hasAsan) env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);

  pid_t pid = fork();
  if (pid == 0) {
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (quiet >= 0) close(quiet);
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at the exec, or never traced
  if (!WIFSTOPPED(status)) {
    out.traced = false;
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  return Follow({pid, pid, true, killAt});
}

KilledRun KillRunningAt(pid_t pid, long killAt, int guardSeconds) {
  KilledRun out;
  pid_t group = getpgid(pid);
  if (group <= 0 || group == getpgrp()) {
    out.traced = false;
    return out;
  }
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
  // Every thread there is, until a listing finds none that is new: those a
  // traced thread starts are traced from their start.
  std::set<pid_t> seized;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (bool more = true; more;) {
    more = false;
    DIR *dir = opendir(tasks.c_str());
    if (!dir) break;
    while (dirent *e = readdir(dir)) {
      pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
      if (tid <= 0 || seized.count(tid)) continue;
      if (ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void *>(options)) != 0) continue;
      ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
      seized.insert(tid);
      more = true;
    }
    closedir(dir);
  }
  if (!seized.count(pid)) {
    for (pid_t tid : seized) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    out.traced = false;
    return out;
  }
  struct sigaction guard {}, old {};
  guard.sa_handler = OnGuard;  // no SA_RESTART: the wait is cut short
  sigemptyset(&guard.sa_mask);
  gGuardFired = 0;
  sigaction(SIGALRM, &guard, &old);
  alarm(static_cast<unsigned>(guardSeconds));
  out = Follow({pid, -group, false, killAt});
  alarm(0);
  sigaction(SIGALRM, &old, nullptr);
  return out;
}
