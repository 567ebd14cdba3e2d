// Close requests that reach the program while a modal loop or a tool run is
// in progress: they take effect once that loop or run has ended, so that
// the close never frees what the dialog or the run still uses.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dos/tool_runs.h"
#include "pm/pm_internal.h"
#include "pm_fixture.h"

namespace pmtest {
namespace {

class PmClose : public PmTest {
 protected:
  HWND frame = NULLHANDLE, client = NULLHANDLE;
  int closes = 0;           // WM_CLOSE reaching the main window's client
  bool modalUp = false;     // a message box is running
  bool closedEarly = false; // one arrived during the loop or the run

  void SetUp() override {
    PmTest::SetUp();
    frame = MakeFrame(&client);
    TheRecord().react = [this](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
      if (hwnd != client || msg != WM_CLOSE) return std::nullopt;
      closes++;
      if (modalUp || zarvel::dos::ToolRunsInProgress() > 0) closedEarly = true;
      return MRESULT{nullptr};
    };
  }
  void TearDown() override {
    TheRecord().react = nullptr;
    WinDestroyWindow(frame);
    PmTest::TearDown();
  }
  bool CloseQueued() {
    QMSG q;
    return WinPeekMsg(hab_, &q, client, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE;
  }
};

// A signal from the desktop, or the title-bar close of the main window,
// while a message box or a dialog is up: the modal window runs on, and the
// client hears the close once, after the loop has ended. On a real X server
// the title-bar close comes as the window manager sends it.
TEST_F(PmClose, RequestDuringAModalLoopWaitsForItsEnd) {
  struct Request {
    const char *what;
    std::function<void(HWND frame)> request;
  } requests[] = {
      {"SIGTERM", [](HWND) { std::raise(SIGTERM); }},
      {"SIGHUP", [](HWND) { std::raise(SIGHUP); }},
      {"title-bar close", [](HWND f) { PmtClose(f); }},
  };
  struct Modal {
    const char *what;
    ULONG okButton;
    std::function<ULONG(HWND frame)> run;
  } modals[] = {
      {"message box", MBID_OK,
       [](HWND) { return WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Still in use", "Box", 0, MB_OK); }},
      {"dialog", DID_OK,
       [](HWND f) {
         HWND dlg = WinLoadDlg(HWND_DESKTOP, f, WinDefDlgProc, NULLHANDLE, 400, nullptr);
         ULONG result = WinProcessDlg(dlg);
         WinDestroyWindow(dlg);
         return result;
       }},
  };
  for (const Modal &m : modals)
    for (const Request &r : requests) {
      SCOPED_TRACE(std::string(r.what) + " during a " + m.what);
      closes = 0;
      closedEarly = false;
      PmtOnNextModal([&](HWND box) {
        modalUp = true;
        r.request(frame);
        EXPECT_TRUE(PmtWaitUntil([&] { return closes > 0 || CloseQueued(); }));
        PmtProcessMessages();
        PmtClick(WinWindowFromID(box, m.okButton));
      });
      EXPECT_EQ(m.run(frame), m.okButton);
      modalUp = false;
      EXPECT_TRUE(PmtWaitUntil([&] { return closes > 0; }));
      PmtProcessMessages();
      EXPECT_EQ(closes, 1);
      EXPECT_FALSE(closedEarly);
    }
}

// A signal while another thread waits for a tool: the close is held until
// the run has ended, then posted.
TEST_F(PmClose, SignalDuringAToolRunWaitsForItsEnd) {
  const std::string gate = home_ + "/gate";
  std::thread runner([&] {
    const std::string script = "\"while [ ! -e " + gate + " ]; do sleep 0.01; done\"";
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    EXPECT_EQ(spawnvp(P_WAIT, "sh", argv), 0);
  });
  ASSERT_TRUE(PmtWaitUntil([] { return zarvel::dos::ToolRunsInProgress() == 1; }));
  std::raise(SIGTERM);
  EXPECT_TRUE(PmtWaitUntil([&] { return closes > 0 || zarvel::pm::CloseRequestHeld(); }));
  EXPECT_EQ(closes, 0);
  std::ofstream{gate};
  runner.join();
  EXPECT_TRUE(PmtWaitUntil([&] { return closes > 0; }));
  PmtProcessMessages();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(closedEarly);
}

}  // namespace
}  // namespace pmtest
