// One spawnvp of /bin/true against posix_spawn and waitpid of /bin/true, in
// one run: the cost of the PATH lookup, the word cutting and the child's
// set-up over the bare system call.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "dos/dos.h"

extern char **environ;

namespace {

void BM_Spawnvp(benchmark::State &state) {
  const char *argv[] = {"/bin/true", nullptr};
  for (auto _ : state) {
    int rc = spawnvp(P_WAIT, "/bin/true", argv);
    if (rc != 0) state.SkipWithError("spawnvp failed");
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_Spawnvp)->Unit(benchmark::kMicrosecond);

// The same program found along PATH by its OS/2 spelling.
void BM_SpawnvpAlongPath(benchmark::State &state) {
  const char *argv[] = {"TRUE.EXE", nullptr};
  for (auto _ : state) {
    int rc = spawnvp(P_WAIT, "TRUE.EXE", argv);
    if (rc != 0) state.SkipWithError("spawnvp failed");
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_SpawnvpAlongPath)->Unit(benchmark::kMicrosecond);

void BM_PosixSpawnWaitpid(benchmark::State &state) {
  char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_PosixSpawnWaitpid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
