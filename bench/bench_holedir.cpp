// The TVFS-Directory dialog's walk: HoleDir over a tree of 20,020
// directories, one call per listed directory into the dialog's list as the
// dialog makes them, against "find DIR -type d" of the same tree in the
// same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_home.h"
#include "zarvel.h"

// Builds the directory tree once, on the first call of World(), and maps it to drive S: in a
// temporary home. The two walk benchmarks then allocate the global szPath, set it to the root of
// S:, call BeginWalk and call HoleDir until it returns false. The find benchmark starts a child
// process on the same tree instead.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// 20 directories of 20 directories of 49 directories each.
constexpr int kTop = 20, kMid = 20, kLeaf = 49;
// 20 + 400 + 19,600 = 20,020; the root of the tree is not counted.
constexpr long kDirs = kTop + kTop * kMid + kTop * kMid * kLeaf;

struct Setup {
  bench::TempHome temp;
  fs::path home = temp.path, tree = home / "tree";
  HWND hwndDlg = NULLHANDLE;
  Setup() {
    for (int i = 0; i < kTop; i++)
      for (int j = 0; j < kMid; j++)
        for (int k = 0; k < kLeaf; k++)
          fs::create_directories(tree / ("top" + std::to_string(i)) / ("mid" + std::to_string(j)) /
                                 ("leaf" + std::to_string(k)));
    std::ofstream(home / "drives") << "S: fixed " << tree.string() << "\n";
    AllocBuffers();
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    // The dialog's controls without its procedure: the walk is driven here.
    hwndDlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 400, nullptr);
  }
  // The window goes before its queue and the queue before hab. The temporary home is removed last,
  // because members are destroyed after this body has run.
  ~Setup() {
    WinDestroyWindow(hwndDlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    FreeBuffers();
  }
};

Setup *g_setup;
Setup &World() {
  // A plain pointer, not a static object, so that main decides when the teardown runs.
  if (!g_setup) g_setup = new Setup;
  return *g_setup;
}

void BM_HoleDir(benchmark::State &state) {
  Setup &w = World();
  szPath = static_cast<PCHAR>(calloc(1, BUFSIZE));
  long listed = 0;
  for (auto _ : state) {
    // Empties the list first, so that each iteration fills it from nothing and does not add to the
    // previous walk's entries.
    WinSendDlgItemMsg(w.hwndDlg, 402, LM_DELETEALL, MPVOID, MPVOID);
    strcpy(szPath, "S:\\");
    BeginWalk();
    listed = 0;
    while (HoleDir(w.hwndDlg)) listed++;
  }
  free(szPath);
  szPath = nullptr;
  // Checks the count of the last iteration, so a walk that stopped early does not pass as a fast
  // one.
  if (listed != kDirs) state.SkipWithError("the walk did not list every directory");
  state.counters["dirs"] = static_cast<double>(listed);
}
BENCHMARK(BM_HoleDir)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WalkOnly(benchmark::State &state) {
  World();
  szPath = static_cast<PCHAR>(calloc(1, BUFSIZE));
  for (auto _ : state) {
    strcpy(szPath, "S:\\");
    BeginWalk();
    // The same walk without a dialog handle; compared with BM_HoleDir it shows what listing in the
    // dialog adds.
    while (HoleDir(NULLHANDLE)) {}
  }
  free(szPath);
  szPath = nullptr;
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FindTypeD(benchmark::State &state) {
  Setup &w = World();
  std::string dir = w.tree.string();
  for (auto _ : state) {
    const char *argv[] = {"find", dir.c_str(), "-type", "d", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, "find", &fa, nullptr, const_cast<char **>(argv), environ) != 0) {
      state.SkipWithError("find cannot be started");
      break;
    }
    posix_spawn_file_actions_destroy(&fa);
    int status;
    // Waiting here puts the child's whole run inside the iteration.
    waitpid(pid, &status, 0);
  }
  // find also prints the starting directory itself, hence one more: 20,021.
  state.counters["dirs"] = static_cast<double>(kDirs + 1);
}
// Real time is used because find's work happens in another process, whose CPU time this one's
// clock would miss.
BENCHMARK(BM_FindTypeD)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Written out instead of BENCHMARK_MAIN() so that the setup is torn down here; if no selected
  // benchmark called World(), the pointer is null and the delete does nothing.
  delete g_setup;
  benchmark::Shutdown();
  return 0;
}
