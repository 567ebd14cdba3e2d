// From a medium change to the TVFS drive in step, end to end: the real
// program (offscreen, no desktop) keeps T:\cd linked to E:\DATA of medium
// CD1; "mediactl eject E:" until the links are gone, "mediactl insert E:
// CD1" until they are there again. Wall time of each, one change per
// repetition; the median is the figure (the monitor's own timer would come
// only every ten seconds).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "bench_run.h"
#include "zarvel.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBuild = ZARVEL_BENCH_BUILD_DIR;


struct Program {
  bench::TempHome temp;
  fs::path home = temp.path, link;
  pid_t pid = -1;

  Program() {
    fs::create_directories(home / "c");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZARVEL_DESKTOP", "0", 1);
    bench::TempHome::ToolsOnPath(kBuild);
    temp.Write("drives", "C: fixed " + (home / "c").string() + "\nE: removable sim\n");
    for (const char *entry : {"a", "b", "c"}) fs::create_directories(home / "media" / "CD1" / "DATA" / entry);
    temp.Write("media/CD1.vol", "serial=1234ABCD\nlabel=BENCH\n");
    temp.Write("slots/E", "CD1\n");

    // T: mounted at start, and one link T:\cd <- E:\DATA of CD1.
    HINI hini = PrfOpenProfile(NULLHANDLE, (home / "ZARVEL.INI").c_str());
    TDRIVE td{TRUE, 0};
    PrfWriteProfileData(hini, "TVFS-Drives", std::to_string('T' - 'A').c_str(), &td, sizeof td);
    ULONG max = 26;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    INI_ITEM item{};
    strcpy(item.szTVFSDir, "\\cd");
    strcpy(item.szLinkDir, "E:\\DATA");
    item.drive = 'T';
    item.serno = 0x1234ABCD;
    PrfWriteProfileData(hini, "TVFS-Dirs", "0", &item, sizeof item);
    max = 1;
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", &max, sizeof max);
    PrfCloseProfile(hini);

    link = home / "tvfs" / "T" / "cd" / "a";
    pid = bench::Spawn({kBuild + "/src/zarvel"}, home / "stderr");
  }

  ~Program() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      bench::Wait(pid);
    }
  }

  bool Linked() const {
    struct stat st {};
    return lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  // Polls every millisecond; false after a minute.
  bool WaitUntil(bool linked) const {
    auto end = Clock::now() + std::chrono::minutes(1);
    while (Linked() != linked) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // A change made while the program still ticks for the previous one can
  // fall between its look at the serial numbers and its link runs; changes
  // here come at a person's pace instead, a second apart.
  static void Pause() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

  int Mediactl(const std::vector<std::string> &args) {
    std::vector<std::string> words{kBuild + "/bin/mediactl"};
    words.insert(words.end(), args.begin(), args.end());
    return bench::Wait(bench::Spawn(words, home / "stderr"));
  }
};

Program &TheProgram() {
  static Program program;
  return program;
}

// One change per iteration, timed from the start of mediactl to the state
// on disk; the opposite change, untimed, brings the drive back.
void Change(benchmark::State &state, bool eject) {
  Program &p = TheProgram();
  if (p.pid <= 0 || !p.WaitUntil(true)) {
    state.SkipWithError("the program did not make the link at start");
    return;
  }
  Program::Pause();
  for (auto _ : state) {
    if (!eject) {
      p.Mediactl({"eject", "E:"});
      if (!p.WaitUntil(false)) return state.SkipWithError("eject not followed");
      Program::Pause();
    }
    auto t0 = Clock::now();
    int rc = eject ? p.Mediactl({"eject", "E:"}) : p.Mediactl({"insert", "E:", "CD1"});
    if (rc != 0) return state.SkipWithError("mediactl failed");
    if (!p.WaitUntil(!eject)) return state.SkipWithError("change not followed within a minute");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    Program::Pause();
    if (eject) {
      p.Mediactl({"insert", "E:", "CD1"});
      if (!p.WaitUntil(true)) return state.SkipWithError("insert not followed");
      Program::Pause();
    }
  }
}

void BM_InsertToLinked(benchmark::State &state) { Change(state, false); }
void BM_EjectToUnlinked(benchmark::State &state) { Change(state, true); }

BENCHMARK(BM_InsertToLinked)->UseManualTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EjectToUnlinked)->UseManualTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
