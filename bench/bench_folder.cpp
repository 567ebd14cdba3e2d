// A folder view of many entries: the time from the double-click on the
// drive object to the view first painted with its first entries and to all
// entries listed, the longest time the window did not answer while the
// view filled (the longest gap between the ticks of a 5 ms timer), and
// what the view
// cost in memory (resident set after the view filled, against before it
// opened). Each size is measured in a process of its own, so that what one
// view left behind does not count for the next; the 10-entry view is the
// base the others are compared with.
//   bench_folder               the table for 10, 5,000 and 50,000 entries
//   bench_folder N FILE        one view of N entries, its figures into FILE
// With ZARVEL_BENCH_SHOTS naming a directory, each filled view is saved
// there as folder_N.png.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "bench_run.h"
#include "os2.h"
#include "pmtest.h"
#include "wptest.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Notes when the folder view (its window titled with the drive) is first
// painted.
class PaintWatch : public QObject {
 public:
  Clock::time_point first{};

 protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (first == Clock::time_point{} && e->type() == QEvent::Paint)
      if (auto *w = qobject_cast<QWidget *>(o); w && w->window()->windowTitle().startsWith("C:")) first = Clock::now();
    return false;
  }
};

// Opens a folder view of n entries (a tenth of them folders) and writes
// "n first_ms all_ms longest_stall_ms rss_growth_kb" into the file out.
int MeasureOne(int n, const char *out) {
  bench::TempHome temp;
  fs::path dir = temp.path / "big";
  fs::create_directories(dir);
  for (int i = 0; i < n; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "entry%06d%s", i, i % 10 == 0 ? "" : ".txt");
    if (i % 10 == 0)
      fs::create_directory(dir / name);
    else
      std::ofstream(dir / name) << "x";
  }
  temp.Write("drives", "C: fixed \"" + dir.string() + "\"\n");
  setenv("ZARVEL_DESKTOP", "1", 1);
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!WptStartDesktop()) return 1;
  for (int i = 0; i < 20; i++) PmtProcessMessages();
  long before = RssKb();

  PaintWatch paint;
  qApp->installEventFilter(&paint);
  Clock::time_point start = Clock::now();
  Clock::time_point tick = start;
  Clock::duration stall{};
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    Clock::time_point now = Clock::now();
    stall = std::max(stall, now - tick);
    tick = now;
  });
  ticker.start(5);
  if (!WptOpenDrive('C')) return 1;
  Clock::time_point limit = start + std::chrono::seconds(600);
  while (!WptFolderViewComplete() || WptFolderEntryCount() < n || paint.first == Clock::time_point{}) {
    if (Clock::now() > limit) return 2;
    PmtProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ticker.stop();
  Clock::time_point first = paint.first;
  stall = std::max(stall, Clock::now() - tick);
  Clock::time_point all = Clock::now();
  for (int i = 0; i < 20; i++) PmtProcessMessages();
  long after = RssKb();
  if (const char *shots = std::getenv("ZARVEL_BENCH_SHOTS"))
    WptGrabFolderView((fs::path(shots) / ("folder_" + std::to_string(n) + ".png")).c_str());
  std::ofstream(out) << n << ' ' << Ms(first - start) << ' ' << Ms(all - start) << ' ' << Ms(stall) << ' '
                     << after - before << '\n';
  WptStopDesktop();
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3) return MeasureOne(std::atoi(argv[1]), argv[2]);
  std::printf("%8s %10s %10s %12s %14s\n", "entries", "first ms", "all ms", "stall ms", "RSS growth KB");
  for (int n : {10, 5000, 50000}) {
    std::string out = (fs::temp_directory_path() / ("bench_folder." + std::to_string(getpid()))).string();
    int rc = bench::Wait(bench::Spawn({"/proc/self/exe", std::to_string(n), out}, "/dev/null"));
    std::ifstream in(out);
    int got = 0;
    double first = 0, all = 0, stall = 0;
    long rss = 0;
    if (rc != 0 || !(in >> got >> first >> all >> stall >> rss)) {
      std::printf("%8d failed (%d)\n", n, rc);
    } else {
      std::printf("%8d %10.1f %10.1f %12.1f %14ld\n", n, first, all, stall, rss);
    }
    fs::remove(out);
  }
  return 0;
}
