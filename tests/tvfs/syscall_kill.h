// Killing a process with SIGKILL on entry to a chosen system call, under
// ptrace: a command of the build started traced, or a process already
// running (all of its threads) attached.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct KilledRun {
  bool traced = true;  // false: tracing is not permitted here
  bool killed = false;
  int code = -1;       // the exit code of a run that was not killed
  long calls = 0;      // system calls entered where counting began
};

// Runs a command of the build's bin directory under ptrace and kills it
// with SIGKILL on entry to its `killAt`-th system call, counted from the
// one that takes the tools' lock; a run that ends before that ends as it
// would.
KilledRun RunKilledAt(const std::vector<std::string> &words, long killAt);

// Attaches to every thread of the running process `pid` (and to the
// threads it starts from then on) and kills it with SIGKILL on entry to the
// `killAt`-th system call its threads make together from then on. A process
// that makes fewer calls within `guardSeconds` is killed then (`calls` then
// tells how far it got). The caller must not be the process's parent, and
// the process must be in a process group that holds none of the caller's
// children: the tracer waits for that group.
KilledRun KillRunningAt(pid_t pid, long killAt, int guardSeconds);
