// One tvlink run into a new directory, and the tvulink -d that takes it
// away again; and one tvulink of a directory that stays, with the tvlink
// that links it again (what an eject and an insert cost the monitor per
// link); on a drive of 10 links against one on a drive of 10,000 links
// (each link in a directory of its own, its source a folder of four
// entries), with the floor of a run in the same home: a process that starts,
// appends one line to a file and syncs it. The same again on two drives
// shown as unions mounted by their daemons, each run against the same run
// in links mode on a drive of its size. Rounds are taken in turn over all
// of them, so that the machine's moods fall on all alike; the median of
// each is the figure.
//
// The large drives are prepared as a state file written whole, the form a
// drive's state has always been readable in, with its tree made by hand;
// one unmeasured run on each drive lets the tools settle it into the form
// they keep. Usage: bench_tvlink_scale [ROUNDS] (the unions are left out
// where none can be mounted).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_home.h"
#include "fuse_control.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBin = std::string(ZARVEL_BENCH_BUILD_DIR) + "/bin/";
const char *const kEntries[] = {"a.txt", "b.txt", "c.txt", "sub"};

// Runs a program and waits for it; its exit code, -1 when it did not end
// normally.
int Run(const std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Microseconds of one run; exits when the run fails.
long Timed(const std::vector<std::string> &words) {
  auto t0 = Clock::now();
  int rc = Run(words);
  long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
  if (rc != 0) {
    std::fprintf(stderr, "%s ended with %d\n", words[0].c_str(), rc);
    std::exit(1);
  }
  return us;
}

// Mounts `letter` and gives it `links` links, \d0 to \dN-1, each of S:\;
// as a union mounted by its daemon with `asUnion`. False when the union
// cannot be mounted.
bool Prepare(const fs::path &home, char letter, int links, bool asUnion) {
  const std::string drive(1, letter);
  setenv("ZARVEL_TVFS_MODE", asUnion ? "fuse" : "links", 1);
  const int mounted = Run({kBin + "tvmount", drive + ":"});
  setenv("ZARVEL_TVFS_MODE", "links", 1);
  if (mounted != 0) {
    if (asUnion) return false;
    std::fprintf(stderr, "tvmount %s: failed\n", drive.c_str());
    std::exit(1);
  }
  const fs::path stateFile = home / "tvfs" / (drive + ".state");
  std::string serial;  // the second line: the serial tvmount chose
  {
    std::ifstream in(stateFile);
    std::getline(in, serial);
    std::getline(in, serial);
  }
  // Beneath the union the tools keep their directories; it shows the links.
  const fs::path root = home / "tvfs" / drive;
  bool viaUnion = false;
  const int rootFd = asUnion ? zarvel::tvfs::OpenDriveRootFd(letter, viaUnion) : -1;
  if (asUnion && rootFd < 0) {
    std::fprintf(stderr, "the root of %s: cannot be opened\n", drive.c_str());
    std::exit(1);
  }
  const fs::path tree = asUnion ? fs::path("/proc/self/fd") / std::to_string(rootFd) : root;
  const std::string src = (home / "src").string();
  std::ostringstream state;
  state << "zarvel-tvfs 1\n" << serial << "\nroot\t1\nnextseq\t" << links + 1 << "\n";
  if (asUnion) state << "mode\tunion\n";
  for (int k = 0; k < links; ++k) {
    const std::string dir = "d" + std::to_string(k);
    fs::create_directory(tree / dir);
    state << "dir\t" << dir << "\t1\n"
          << "link\t" << dir << "\t" << k + 1 << "\t0\t\tS:\\\t" << src << "\n";
    if (asUnion) continue;
    for (const char *e : kEntries) {
      fs::create_symlink(src + "/" + e, root / dir / e);
      state << "made\t" << dir << "\t" << e << "\t" << src << "/" << e << "\n";
    }
  }
  if (rootFd >= 0) close(rootFd);
  {
    std::ofstream out(stateFile.string() + ".bench");
    out << state.str();
  }
  fs::rename(stateFile.string() + ".bench", stateFile);
  // The daemon shows the state as written.
  if (asUnion && !zarvel::tvfs::TellUnion(letter)) {
    std::fprintf(stderr, "the daemon of %s: no answer\n", drive.c_str());
    std::exit(1);
  }
  // The first runs read the state whole and may write it anew: not measured.
  const std::string warm = drive + ":\\warm";
  Timed({kBin + "tvlink", warm, "S:\\"});
  Timed({kBin + "tvulink", "-d", warm, "*"});
  return true;
}

// The runs measured on one drive, each a list of microseconds.
struct Runs {
  std::vector<long> link, unlink, off, on;
};

void Round(char letter, int r, Runs &runs) {
  const std::string drive(1, letter);
  const std::string dir = ":\\new" + std::to_string(r);
  runs.link.push_back(Timed({kBin + "tvlink", drive + dir, "S:\\"}));
  runs.unlink.push_back(Timed({kBin + "tvulink", "-d", drive + dir, "*"}));
  const std::string there = ":\\d" + std::to_string(r % 10);
  runs.off.push_back(Timed({kBin + "tvulink", drive + there, "*"}));
  runs.on.push_back(Timed({kBin + "tvlink", drive + there, "S:\\"}));
}

long Median(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  bench::TempHome temp;
  const fs::path home = temp.path;
  fs::create_directories(home / "src" / "sub");
  for (const char *e : kEntries)
    if (std::string(e) != "sub") std::ofstream(home / "src" / e) << e;
  std::ofstream(home / "drives") << "S: fixed " << (home / "src").string() << "\n";
  Prepare(home, 'T', 10, false);
  Prepare(home, 'U', 10000, false);
  const bool unions = Prepare(home, 'V', 10, true) && Prepare(home, 'W', 10000, true);
  if (!unions) std::fprintf(stderr, "no union can be mounted here: links mode only\n");
  const std::string floorFile = (home / "tvfs" / "floor").string();

  std::vector<long> floor, whole;
  Runs t, u, v, w;
  for (int r = 0; r < rounds; ++r) {
    floor.push_back(Timed({ZARVEL_BENCH_FLOOR, floorFile}));
    Round('T', r, t);
    Round('U', r, u);
    if (!unions) continue;
    Round('V', r, v);
    Round('W', r, w);
  }
  // What every run cost the daemon of the large union before it was told
  // which directories changed: reading and showing the whole state. Apart
  // from the rounds, since it leaves the daemon's heap and caches unlike a
  // run's reload does.
  for (int r = 0; unions && r < std::min(rounds, 5); ++r) {
    auto t0 = Clock::now();
    zarvel::tvfs::TellUnion('W');
    whole.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
  }
  for (const char *d : {"T:", "U:", "V:", "W:"}) Run({kBin + "tvumount", d});

  const long f = Median(floor);
  auto line = [&](const char *what, const std::vector<long> &runs, const std::vector<long> &small) {
    const long us = Median(runs);
    std::printf("  %-42s %8ld   %5.2f x floor   %5.2f x 10 links\n", what, us, double(us) / double(f),
                double(us) / double(Median(small)));
  };
  std::printf("median of %d rounds (microseconds):\n", rounds);
  std::printf("  %-42s %8ld\n", "floor: start, append a line, sync", f);
  line("tvlink into a new directory, 10 links", t.link, t.link);
  line("tvlink into a new directory, 10,000 links", u.link, t.link);
  line("tvulink -d of it, 10 links", t.unlink, t.unlink);
  line("tvulink -d of it, 10,000 links", u.unlink, t.unlink);
  line("tvulink of a directory that stays, 10", t.off, t.off);
  line("tvulink of a directory that stays, 10,000", u.off, t.off);
  line("tvlink into it again, 10 links", t.on, t.on);
  line("tvlink into it again, 10,000 links", u.on, t.on);
  if (!unions) return 0;
  auto against = [&](const char *what, const std::vector<long> &small, const std::vector<long> &smallLinks,
                     const std::vector<long> &big, const std::vector<long> &bigLinks) {
    const long s10 = Median(small), l10 = Median(smallLinks), s10k = Median(big), l10k = Median(bigLinks);
    std::printf("  %-30s %8ld %5.2f x links   %8ld %5.2f x links   %5.2f x 10\n", what, s10,
                double(s10) / double(l10), s10k, double(s10k) / double(l10k), double(s10k) / double(s10));
  };
  std::printf("as unions, against links mode on a drive of the same size:\n");
  std::printf("  %-30s %8s %13s   %8s\n", "", "10 links", "", "10,000");
  against("tvlink into a new directory", v.link, t.link, w.link, u.link);
  against("tvulink -d of it", v.unlink, t.unlink, w.unlink, u.unlink);
  against("tvulink of a directory that stays", v.off, t.off, w.off, u.off);
  against("tvlink into it again", v.on, t.on, w.on, u.on);
  std::printf("  %-30s %8ld\n", "reading the whole 10,000 again", Median(whole));
  return 0;
}
