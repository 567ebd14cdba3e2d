// The monitor's tick: 1,000 registered links, all made, no change, against
// one statfs per link; and a tick that makes 100 links against 100 starts
// of /bin/true (and 100 starts each with one small synced append, the
// least a durable record per run costs). Runs on simulated drives in a temporary ZARVEL_HOME with the
// build's TVFS tools.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_home.h"
#include "zarvel.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Setup {
  bench::TempHome temp;
  fs::path home = temp.path;
  std::vector<PCNRITEM> records;
  Setup() {
    std::string bin = std::string(ZARVEL_BENCH_BUILD_DIR) + "/bin";
    bench::TempHome::ToolsOnPath(ZARVEL_BENCH_BUILD_DIR);
    fs::create_directories(home / "media" / "CD1");
    fs::create_directories(home / "slots");
    for (int i = 0; i < 100; i++) fs::create_directories(home / "media" / "CD1" / ("D" + std::to_string(i)));
    std::ofstream(home / "media" / "CD1.vol") << "serial=1234ABCD\nfs=CDFS\n";
    std::ofstream(home / "slots" / "E") << "CD1\n";
    std::ofstream(home / "drives") << "C: fixed /\nE: removable sim\n";
    system((bin + "/tvmount T: >/dev/null 2>&1").c_str());
    AllocBuffers();
    CreateTables();
    DosCreateMutexSem(nullptr, &hmtx, 0, FALSE);
    bStatus = TRUE;
    InitDriveTables();
  }
  ~Setup() {
    system((std::string(ZARVEL_BENCH_BUILD_DIR) + "/bin/tvumount T: >/dev/null 2>&1").c_str());
  }
  void Links(int n, BOOL made) {
    for (PCNRITEM r : records) {
      ReleaseLinkEntries(r);
      free(r);
    }
    records.clear();
    for (int i = 0; i < n; i++) {
      PCNRITEM r = static_cast<PCNRITEM>(calloc(1, sizeof(CNRITEM)));
      std::string dir = "\\d" + std::to_string(i);
      std::string link = "E:\\D" + std::to_string(i % 100);
      FillInRecord(r, link.c_str(), dir.c_str(), "", "", 'T', 0x1234ABCD);
      r->bCreated = made;
      RegisterLink('T', r);
      records.push_back(r);
    }
  }
};

Setup &World() {
  static Setup s;
  return s;
}

void BM_TickAllMadeNoChange(benchmark::State &state) {
  World().Links(1000, TRUE);
  for (auto _ : state) MonitorTick(TRUE);
}
BENCHMARK(BM_TickAllMadeNoChange)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_StatfsPerLink(benchmark::State &state) {
  std::string path = (World().home / "media" / "CD1").string();
  for (auto _ : state)
    for (int i = 0; i < 1000; i++) {
      struct statfs s;
      benchmark::DoNotOptimize(statfs(path.c_str(), &s));
    }
}
BENCHMARK(BM_StatfsPerLink)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_TickMaking100Links(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    World().Links(100, FALSE);
    state.ResumeTiming();
    MonitorTick(FALSE);
    state.PauseTiming();
    system((std::string(ZARVEL_BENCH_BUILD_DIR) + "/bin/tvumount T: >/dev/null 2>&1 && " +
            ZARVEL_BENCH_BUILD_DIR + "/bin/tvmount T: >/dev/null 2>&1").c_str());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TickMaking100Links)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Spawn100True(benchmark::State &state) {
  for (auto _ : state)
    for (int i = 0; i < 100; i++) {
      pid_t pid;
      char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
      posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
      waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_Spawn100True)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 starts of /bin/true, each followed by one small append to a file and
// its fdatasync: the least a tick of 100 link runs can cost when each run
// makes its record durable before it makes a directory or a link.
void BM_Spawn100TrueAndSync(benchmark::State &state) {
  std::string file = (World().home / "sync-reference").string();
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  static const char kRecord[] = "dir\td1\t1\nend\t1\t0123456789abcdef\n";
  for (auto _ : state)
    for (int i = 0; i < 100; i++) {
      pid_t pid;
      char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
      posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
      waitpid(pid, nullptr, 0);
      benchmark::DoNotOptimize(write(fd, kRecord, sizeof kRecord - 1));
      fdatasync(fd);
    }
  close(fd);
}
BENCHMARK(BM_Spawn100TrueAndSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MediaChangedCtoZ(benchmark::State &state) {
  World();
  for (auto _ : state) benchmark::DoNotOptimize(MediaChanged());
}
BENCHMARK(BM_MediaChangedCtoZ)->Unit(benchmark::kMicrosecond);

void BM_GetSerialNumberSim(benchmark::State &state) {
  World();
  for (auto _ : state) benchmark::DoNotOptimize(GetSerialNumber(4));
}
BENCHMARK(BM_GetSerialNumberSim)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
