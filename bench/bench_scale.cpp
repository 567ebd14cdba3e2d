// Many links, end to end, each figure beside its floor from the same run.
//
//   floor        N starts of bench_append (one line appended and synced per
//                process): what N tool runs cost at the least;
//   start        the real program (offscreen) started with a profile of N
//                stored links, each into a TVFS directory of its own (T:\dI
//                <- E:\SI, all on one simulated medium, each source folder
//                with two entries), until every link is made;
//   eject        "mediactl eject E:" until every link is gone;
//   insert       "mediactl insert E: CD1" until every link is made again;
//   idle tick    one tick of the monitor, in this process, with 10,000 made
//                links and no change, beside a tick with none;
//   RSS          of the program holding N links, beside one holding none.
//
// "Made" is read from the TVFS tree itself (ZARVEL_HOME/tvfs/T/dI/a is a
// link), never from the window. Each change also shows the CPU time the
// program spent itself and in the tools it waited for.
//
// Usage: bench_scale [N ...]   (default: 1000 10000)
//   ZARVEL_BENCH_CHANGES   eject/insert pairs per N (default 3, 1 above 1,000)
//   ZARVEL_BENCH_TIMEOUT   seconds to wait for one state (default 1800)
//   ZARVEL_BENCH_SKIP      "program" or "tick": leaves that part out
//   ZARVEL_BENCH_BUILD_DIR another build's program and tools (src/zarvel,
//                          bin/, bench/bench_append)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "bench_run.h"
#include "zarvel.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The build whose program and tools run: this one, or ZARVEL_BENCH_BUILD_DIR.
const std::string kBuild = getenv("ZARVEL_BENCH_BUILD_DIR") ? getenv("ZARVEL_BENCH_BUILD_DIR") : ZARVEL_BENCH_BUILD_DIR;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long EnvLong(const char *name, long dflt) {
  const char *v = getenv(name);
  return v && *v ? strtol(v, nullptr, 10) : dflt;
}

bool Skip(const char *part) {
  const char *v = getenv("ZARVEL_BENCH_SKIP");
  return v && strstr(v, part);
}


// ---- the floor ------------------------------------------------------------

double Floor(const fs::path &dir, long n) {
  fs::path file = dir / "floor-journal";
  fs::remove(file);
  std::string prog = kBuild + "/bench/bench_append";
  auto t0 = Clock::now();
  for (long i = 0; i < n; i++)
    if (bench::Wait(bench::Spawn({prog, file.string()}, dir / "floor-stderr")) != 0) return -1;
  return Seconds(t0);
}

// ---- the program ------------------------------------------------------------

// CPU seconds of a process: its own, and that of the children it waited for.
struct Cpu {
  double self = 0, children = 0;
};

Cpu ReadCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Cpu c;
  size_t close = text.rfind(')');
  if (close == std::string::npos) return c;
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; rest >> w;) f.push_back(w);
  // Fields after the name: state is field 3; utime 14, stime 15, cutime 16, cstime 17.
  if (f.size() < 15) return c;
  double hz = double(sysconf(_SC_CLK_TCK));
  c.self = (std::stod(f[11]) + std::stod(f[12])) / hz;
  c.children = (std::stod(f[13]) + std::stod(f[14])) / hz;
  return c;
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

struct Program {
  bench::TempHome temp;
  fs::path home = temp.path;
  long n;
  pid_t pid = -1;
  long cursor = 0;  // links before it are known to be in the state waited for

  explicit Program(long links) : n(links) {
    fs::create_directories(home / "c");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZARVEL_DESKTOP", "0", 1);
    bench::TempHome::ToolsOnPath(kBuild);
    temp.Write("drives", "C: fixed " + (home / "c").string() + "\nE: removable sim\n");
    temp.Write("media/CD1.vol", "serial=1234ABCD\nlabel=BENCH\n");
    for (long i = 0; i < n; i++) {
      fs::path src = home / "media" / "CD1" / ("S" + std::to_string(i));
      fs::create_directories(src);
      std::ofstream(src / "a") << i;
      std::ofstream(src / "b") << i;
    }
    temp.Write("slots/E", "CD1\n");

    HINI hini = PrfOpenProfile(NULLHANDLE, (home / "ZARVEL.INI").c_str());
    TDRIVE td{TRUE, 0};
    PrfWriteProfileData(hini, "TVFS-Drives", std::to_string('T' - 'A').c_str(), &td, sizeof td);
    ULONG max = 26;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    for (long i = 0; i < n; i++) {
      INI_ITEM item{};
      snprintf(item.szTVFSDir, sizeof item.szTVFSDir, "\\d%ld", i);
      snprintf(item.szLinkDir, sizeof item.szLinkDir, "E:\\S%ld", i);
      item.drive = 'T';
      item.serno = 0x1234ABCD;
      PrfWriteProfileData(hini, "TVFS-Dirs", std::to_string(i).c_str(), &item, sizeof item);
    }
    max = static_cast<ULONG>(n);
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }

  ~Program() { Stop(); }

  void Start() { pid = bench::Spawn({kBuild + "/src/zarvel"}, home / "stderr"); }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      bench::Wait(pid);
      pid = -1;
    }
  }

  bool Linked(long i) const {
    struct stat st {};
    std::string p = (home / "tvfs" / "T" / ("d" + std::to_string(i)) / "a").string();
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  // Polls every 2 ms, each link read once while the state advances; false
  // after the timeout or when the program ended.
  bool WaitAll(bool linked) {
    cursor = 0;
    auto end = Clock::now() + std::chrono::seconds(EnvLong("ZARVEL_BENCH_TIMEOUT", 1800));
    for (;;) {
      while (cursor < n && Linked(cursor) == linked) cursor++;
      if (cursor == n) return true;
      if (Clock::now() > end || waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int Mediactl(const std::vector<std::string> &args) {
    std::vector<std::string> words{kBuild + "/bin/mediactl"};
    words.insert(words.end(), args.begin(), args.end());
    return bench::Wait(bench::Spawn(words, home / "stderr"));
  }
};

void PrintFigure(const char *what, long n, double secs, double floor, const Cpu &before, const Cpu &after) {
  printf("  %-28s N=%-6ld %9.3f s  %6.2fx floor   program CPU %7.3f s, tools CPU %7.3f s\n", what, n, secs,
         floor > 0 ? secs / floor : 0.0, after.self - before.self, after.children - before.children);
  fflush(stdout);
}

long RssEmpty() {
  Program p(0);
  p.Start();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long rss = RssKiB(p.pid);
  p.Stop();
  return rss;
}

void RunProgram(long n, double floor, long rssEmpty) {
  Program p(n);
  auto t0 = Clock::now();
  p.Start();
  Cpu c0{};
  if (!p.WaitAll(true)) {
    printf("  start N=%ld: not all made (%ld of %ld)\n", n, p.cursor, n);
    return;
  }
  PrintFigure("start to all made", n, Seconds(t0), floor, c0, ReadCpu(p.pid));
  long rss = RssKiB(p.pid);
  printf("  %-28s N=%-6ld %9ld KiB  %6.2fx the program with no link (%ld KiB)\n", "RSS", n, rss,
         rssEmpty > 0 ? double(rss) / double(rssEmpty) : 0.0, rssEmpty);
  long changes = EnvLong("ZARVEL_BENCH_CHANGES", n > 1000 ? 1 : 3);
  for (long k = 0; k < changes; k++) {
    // Changes come at a person's pace: the program is idle before each.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Cpu c1 = ReadCpu(p.pid);
    t0 = Clock::now();
    if (p.Mediactl({"eject", "E:"}) != 0 || !p.WaitAll(false)) {
      printf("  eject N=%ld: not all unmade (%ld of %ld)\n", n, p.cursor, n);
      return;
    }
    PrintFigure("eject to all unmade", n, Seconds(t0), floor, c1, ReadCpu(p.pid));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    c1 = ReadCpu(p.pid);
    t0 = Clock::now();
    if (p.Mediactl({"insert", "E:", "CD1"}) != 0 || !p.WaitAll(true)) {
      printf("  insert N=%ld: not all made (%ld of %ld)\n", n, p.cursor, n);
      return;
    }
    PrintFigure("insert to all made", n, Seconds(t0), floor, c1, ReadCpu(p.pid));
  }
}

// ---- the idle tick, in this process -------------------------------------------

struct TickWorld {
  bench::TempHome temp;
  fs::path home = temp.path;
  std::vector<PCNRITEM> records;
  TickWorld() {
    bench::TempHome::ToolsOnPath(kBuild);
    temp.Write("media/CD1.vol", "serial=1234ABCD\nfs=CDFS\n");
    fs::create_directories(home / "media" / "CD1" / "S");
    temp.Write("slots/E", "CD1\n");
    temp.Write("drives", "C: fixed /\nE: removable sim\n");
    system((kBuild + "/bin/tvmount T: >/dev/null 2>&1").c_str());
    AllocBuffers();
    CreateTables();
    DosCreateMutexSem(nullptr, &hmtx, 0, FALSE);
    bStatus = TRUE;
    InitDriveTables();
  }
  ~TickWorld() {
    Links(0);
    KillTables();
    FreeBuffers();
    system((kBuild + "/bin/tvumount T: >/dev/null 2>&1").c_str());
  }
  // n links, made or (their medium absent) not made.
  void Links(long n, BOOL bMade = TRUE) {
    for (PCNRITEM r : records) {
      ReleaseLinkEntries(r);
      free(r);
    }
    records.clear();
    for (long i = 0; i < n; i++) {
      PCNRITEM r = static_cast<PCNRITEM>(calloc(1, sizeof(CNRITEM)));
      std::string dir = "\\d" + std::to_string(i);
      FillInRecord(r, "E:\\S", dir.c_str(), "", "", 'T', bMade ? 0x1234ABCD : 0x5678);
      if (bMade) MarkMade(r, r->szTVFSDir, "");
      RegisterLink('T', r);
      records.push_back(r);
    }
  }
  // The median of 31 ticks, in seconds.
  static double Tick() {
    std::vector<double> t;
    for (int i = 0; i < 31; i++) {
      auto t0 = Clock::now();
      MonitorTick(TRUE);
      t.push_back(Seconds(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
};

void RunIdleTick() {
  TickWorld w;
  w.Links(0);
  double none = TickWorld::Tick();
  w.Links(10000);
  double full = TickWorld::Tick();
  printf("  %-28s N=%-6d %9.3f ms %6.2fx a tick with no link (%.3f ms)\n", "idle tick, all made", 10000,
         full * 1e3, none > 0 ? full / none : 0.0, none * 1e3);
  w.Links(10000, FALSE);
  double absent = TickWorld::Tick();
  printf("  %-28s N=%-6d %9.3f ms %6.2fx a tick with no link\n", "idle tick, medium absent", 10000,
         absent * 1e3, none > 0 ? absent / none : 0.0);
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 10000};
  bench::TempHome scratch;

  if (!Skip("tick")) {
    printf("idle tick (in process)\n");
    RunIdleTick();
  }
  if (Skip("program")) return 0;
  long rssEmpty = RssEmpty();
  for (long n : sizes) {
    double floor = Floor(scratch.path, n);
    printf("N = %ld\n  %-28s N=%-6ld %9.3f s  (%ld starts of a process that appends a line and syncs it)\n", n,
           "floor", n, floor, n);
    fflush(stdout);
    RunProgram(n, floor, rssEmpty);
  }
  return 0;
}
