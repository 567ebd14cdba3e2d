// DosQueryFSInfo(FSIL_VOLSER) on a simulated drive and on a drive whose
// path is a mount point, each against a bare statfs of the same path. Run
// with --benchmark_repetitions=N for the median of N runs. The mount point
// is "/" unless ZARVEL_BENCH_MOUNT names another one (one whose device
// this user may read, to measure a drive that has a serial number).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/statfs.h>

#include <filesystem>
#include <fstream>

#include "bench_home.h"
#include "dos/dos.h"

namespace {

// A temporary ZARVEL_HOME: E: a simulated drive with a medium, M: a
// removable drive on the mount point.
struct BenchHome {
  bench::TempHome temp;
  std::filesystem::path home = temp.path;
  std::filesystem::path mount;
  BenchHome() {
    const char *m = getenv("ZARVEL_BENCH_MOUNT");
    mount = m && *m ? m : "/";
    std::filesystem::create_directories(home / "media/DISC/DATA");
    temp.Write("media/DISC.vol", "serial=1234ABCD\nlabel=BENCH\n");
    temp.Write("slots/E", "DISC\n");
    temp.Write("drives", "E: removable sim\nM: removable \"" + mount.string() + "\"\n");
  }
};

BenchHome &Home() {
  static BenchHome home;
  return home;
}

void VolSer(benchmark::State &state, char letter) {
  Home();
  FSINFO info;
  APIRET rc = DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_VOLSER, &info, sizeof info);
  state.SetLabel(rc ? "no serial (rc " + std::to_string(rc) + ")" : "serial found");
  for (auto _ : state) {
    rc = DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_VOLSER, &info, sizeof info);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(info);
  }
}

void Statfs(benchmark::State &state, const std::filesystem::path &path) {
  struct statfs sf;
  for (auto _ : state) {
    int rc = statfs(path.c_str(), &sf);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(sf);
  }
}

void BM_VolSerSimulated(benchmark::State &state) { VolSer(state, 'E'); }
void BM_StatfsSimulated(benchmark::State &state) { Statfs(state, Home().home / "media/DISC"); }
void BM_VolSerMountPoint(benchmark::State &state) { VolSer(state, 'M'); }
void BM_StatfsMountPoint(benchmark::State &state) { Statfs(state, Home().mount); }
void BM_VolSerNoDrive(benchmark::State &state) { VolSer(state, 'Q'); }

}  // namespace

BENCHMARK(BM_VolSerSimulated);
BENCHMARK(BM_StatfsSimulated);
BENCHMARK(BM_VolSerMountPoint);
BENCHMARK(BM_StatfsMountPoint);
BENCHMARK(BM_VolSerNoDrive);

BENCHMARK_MAIN();
