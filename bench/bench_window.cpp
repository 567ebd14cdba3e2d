// The main window: start-up to the window shown with 1,000 stored links on
// four drive pages, against the start of an empty program window in the
// same run; and a monitor tick that repaints four pages of 1,000 records
// each, against the same tick without pages. Runs in a temporary
// ZARVEL_HOME with the build's TVFS tools; the medium of the links is not
// inserted, so no tool runs inside the measured loops.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pmtest.h"
#include "bench_home.h"
#include "zarvel.h"

namespace {

namespace fs = std::filesystem;

const char kPages[] = {'T', 'U', 'V', 'W'};

struct Home {
  bench::TempHome temp;
  fs::path home = temp.path;
  Home() {
    bench::TempHome::ToolsOnPath(ZARVEL_BENCH_BUILD_DIR);
    std::ofstream(home / "drives") << "C: fixed /\nE: removable sim\n";
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "TVFS_Class", ClientWndProc, CS_SIZEREDRAW, 0);
    WinRegisterClass(hab, "Empty_Class", WinDefWindowProc, CS_SIZEREDRAW, 0);
  }
  // nPerPage links on each of the four pages; no drive at all without pages.
  void Store(bool bPages, int nPerPage) {
    fs::remove(home / "ZARVEL.INI");
    if (!bPages) return;
    HINI hini = PrfOpenProfile(NULLHANDLE, (home / "ZARVEL.INI").c_str());
    ULONG n = 0;
    for (char d : kPages) {
      TDRIVE td{TRUE, 0};
      PrfWriteProfileData(hini, "TVFS-Drives", std::to_string(d - 'A').c_str(), &td, sizeof td);
      for (int i = 0; i < nPerPage; i++, n++) {
        INI_ITEM item{};
        snprintf(item.szTVFSDir, sizeof item.szTVFSDir, "\\d%d", i);
        snprintf(item.szLinkDir, sizeof item.szLinkDir, "E:\\D%d", i % 100);
        item.drive = static_cast<ULONG>(d);
        item.serno = 0x1234ABCD;
        PrfWriteProfileData(hini, "TVFS-Dirs", std::to_string(n).c_str(), &item, sizeof item);
      }
    }
    ULONG max = DRIVES;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", &n, sizeof n);
    PrfCloseProfile(hini);
  }
};

Home &TheHome() {
  static Home h;
  return h;
}

HWND CreateFrame(PCSZ pszClass, HWND *phwndClient) {
  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, pszClass, "TVFS-Control",
                                  WS_CLIPCHILDREN | WS_SYNCPAINT, NULLHANDLE, 1000, phwndClient);
  WinSetWindowPos(frame, HWND_TOP, 40, 40, 800, 520, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  PmtProcessMessages();
  return frame;
}

void StartProgram() {
  memset(drv2pg, 0, sizeof drv2pg);
  memset(tvfsDrive, 0, sizeof tvfsDrive);
  DosCreateMutexSem(nullptr, &hmtx, 0, FALSE);
  hwndFrame = CreateFrame("TVFS_Class", &hwndClient);
}

void CloseProgram() {
  WMClose(hwndClient);
  WinDestroyWindow(hwndFrame);
  DosCloseMutexSem(hmtx);
  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
  }
}

void BM_EmptyWindowStart(benchmark::State &state) {
  TheHome();
  for (auto _ : state) {
    HWND client;
    HWND frame = CreateFrame("Empty_Class", &client);
    state.PauseTiming();
    WinDestroyWindow(frame);
    PmtProcessMessages();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EmptyWindowStart)->Unit(benchmark::kMillisecond);

// Start-up of the program to the window shown: profile read, the four drives
// mounted, notebook and pages made, the links inserted and registered.
void BM_ProgramStart(benchmark::State &state) {
  Home &h = TheHome();
  for (auto _ : state) {
    state.PauseTiming();
    h.Store(state.range(0) != 0, static_cast<int>(state.range(1)));
    state.ResumeTiming();
    StartProgram();
    state.PauseTiming();
    CloseProgram();
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
  state.counters["links"] = static_cast<double>(state.range(0) * state.range(1));
}
// The empty program window, four empty pages, four pages of 250 links
// (1,000 in all), four pages of 2,500 (10,000 in all).
BENCHMARK(BM_ProgramStart)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({4, 250})
    ->Args({4, 2500})
    ->Unit(benchmark::kMillisecond);

// One tick of the monitor with every page repainted (the first tick's
// form), and the paint it causes, with the four pages of 1,000 records and
// with the page table emptied for the run.
void BM_TickRepaint(benchmark::State &state) {
  Home &h = TheHome();
  h.Store(true, 1000);
  StartProgram();
  // Measured on this thread while it holds hmtx (requests nest), so that the
  // drive-test thread cannot tick meanwhile; its repaints are served while
  // this thread waits for the mutex.
  WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  _Array *pages = pNotebook;
  _Array *none = ArrayStart(sizeof(NBPAGE));
  if (state.range(0) == 0) pNotebook = none;
  for (auto _ : state) {
    MonitorTick(FALSE);
    PmtProcessMessages();
  }
  pNotebook = pages;
  ArrayKill(none);
  DosReleaseMutexSem(hmtx);
  state.counters["pages"] = static_cast<double>(state.range(0));
  CloseProgram();
}
BENCHMARK(BM_TickRepaint)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
