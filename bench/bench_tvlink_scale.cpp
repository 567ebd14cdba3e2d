// One tvlink run into a new directory, and the tvulink -d that takes it
// away again; and one tvulink of a directory that stays, with the tvlink
// that links it again (what an eject and an insert cost the monitor per
// link); on a drive of 10 links against one on a drive of 10,000 links
// (each link in a directory of its own, its source a folder of four
// entries), with the floor of a run in the same home: a process that starts,
// appends one line to a file and syncs it. Rounds are taken in turn over
// the three, so that the machine's moods fall on all of them alike; the
// median of each is the figure.
//
// The large drive is prepared as a state file written whole, the form a
// drive's state has always been readable in, with its tree made by hand;
// one unmeasured run on each drive lets the tools settle it into the form
// they keep. Usage: bench_tvlink_scale [ROUNDS]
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

// Mounts `letter` and gives it `links` links, \d0 to \dN-1, each of S:\.
void Prepare(const fs::path &home, char letter, int links) {
  const std::string drive(1, letter);
  if (Run({kBin + "tvmount", drive + ":"}) != 0) {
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
  const fs::path root = home / "tvfs" / drive;
  const std::string src = (home / "src").string();
  std::ostringstream state;
  state << "zarvel-tvfs 1\n" << serial << "\nroot\t1\nnextseq\t" << links + 1 << "\n";
  for (int k = 0; k < links; ++k) {
    const std::string dir = "d" + std::to_string(k);
    fs::create_directory(root / dir);
    state << "dir\t" << dir << "\t1\n"
          << "link\t" << dir << "\t" << k + 1 << "\t0\t\tS:\\\t" << src << "\n";
    for (const char *e : kEntries) {
      fs::create_symlink(src + "/" + e, root / dir / e);
      state << "made\t" << dir << "\t" << e << "\t" << src << "/" << e << "\n";
    }
  }
  {
    std::ofstream out(stateFile.string() + ".bench");
    out << state.str();
  }
  fs::rename(stateFile.string() + ".bench", stateFile);
  // The first runs read the state whole and may write it anew: not measured.
  const std::string warm = drive + ":\\warm";
  Timed({kBin + "tvlink", warm, "S:\\"});
  Timed({kBin + "tvulink", "-d", warm, "*"});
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
  Prepare(home, 'T', 10);
  Prepare(home, 'U', 10000);
  const std::string floorFile = (home / "tvfs" / "floor").string();

  std::vector<long> floor, link10, unlink10, link10k, unlink10k;
  std::vector<long> off10, on10, off10k, on10k;
  for (int r = 0; r < rounds; ++r) {
    const std::string dir = ":\\new" + std::to_string(r);
    floor.push_back(Timed({ZARVEL_BENCH_FLOOR, floorFile}));
    link10.push_back(Timed({kBin + "tvlink", "T" + dir, "S:\\"}));
    link10k.push_back(Timed({kBin + "tvlink", "U" + dir, "S:\\"}));
    unlink10.push_back(Timed({kBin + "tvulink", "-d", "T" + dir, "*"}));
    unlink10k.push_back(Timed({kBin + "tvulink", "-d", "U" + dir, "*"}));
    const std::string there = ":\\d" + std::to_string(r % 10);
    off10.push_back(Timed({kBin + "tvulink", "T" + there, "*"}));
    off10k.push_back(Timed({kBin + "tvulink", "U" + there, "*"}));
    on10.push_back(Timed({kBin + "tvlink", "T" + there, "S:\\"}));
    on10k.push_back(Timed({kBin + "tvlink", "U" + there, "S:\\"}));
  }
  Run({kBin + "tvumount", "T:"});
  Run({kBin + "tvumount", "U:"});

  const long f = Median(floor);
  auto line = [&](const char *what, long us, long against) {
    std::printf("  %-40s %8ld   %5.2f x floor   %5.2f x 10 links\n", what, us,
                double(us) / double(f), double(us) / double(against));
  };
  std::printf("median of %d rounds (microseconds):\n", rounds);
  std::printf("  %-40s %8ld\n", "floor: start, append a line, sync", f);
  line("tvlink into a new directory, 10 links", Median(link10), Median(link10));
  line("tvlink into a new directory, 10,000 links", Median(link10k), Median(link10));
  line("tvulink -d of it, 10 links", Median(unlink10), Median(unlink10));
  line("tvulink -d of it, 10,000 links", Median(unlink10k), Median(unlink10));
  line("tvulink of a directory that stays, 10", Median(off10), Median(off10));
  line("tvulink of a directory that stays, 10,000", Median(off10k), Median(off10));
  line("tvlink into it again, 10 links", Median(on10), Median(on10));
  line("tvlink into it again, 10,000 links", Median(on10k), Median(on10));
  return 0;
}
