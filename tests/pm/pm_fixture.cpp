// The shared fixture of the PM conformance tests.
#include "pm_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace pmtest {

// Keeps one process-wide record of the messages that "Recorder" windows receive, and gives each
// test its own home, anchor block and queue. RecordingProc appends to the record under its mutex
// while the test sends messages or runs a loop; Recorded, RecordedFor and Notifications then
// return filtered copies that outlast ClearRecord. Because the record lives on between tests,
// SetUp empties it and TearDown drops `react`.
Record &TheRecord() {
  static Record record;
  return record;
}

MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Record &r = TheRecord();
  std::function<std::optional<MRESULT>(HWND, ULONG, MPARAM, MPARAM)> react;
  // When Qt paints is Qt's business, so WM_PAINT stays out of the record.
  if (msg == WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  {
    // `react` is copied under the lock but called after it is released: it may send messages that
    // re-enter this procedure on the same thread, and std::mutex is not recursive. Messages sent
    // from it are recorded after the one that caused them.
    std::lock_guard lock(r.mutex);
    r.messages.push_back({hwnd, msg, P(mp1), P(mp2)});
    r.threads.push_back(std::this_thread::get_id());
    react = r.react;
  }
  // An empty optional falls through to the default procedure, while a null MRESULT counts as an
  // answer and is returned.
  if (react)
    if (auto answer = react(hwnd, msg, mp1, mp2)) return *answer;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::vector<Msg> Recorded(std::initializer_list<ULONG> without) {
  Record &r = TheRecord();
  std::lock_guard lock(r.mutex);
  std::vector<Msg> out;
  for (const Msg &m : r.messages)
    if (std::find(without.begin(), without.end(), m.msg) == without.end()) out.push_back(m);
  return out;
}

// Takes no lock of its own, since Recorded already locks and returns a copy.
std::vector<Msg> RecordedFor(HWND hwnd, std::initializer_list<ULONG> without) {
  std::vector<Msg> out;
  for (const Msg &m : Recorded(without))
    if (m.hwnd == hwnd) out.push_back(m);
  return out;
}

std::vector<Msg> Notifications(HWND hwnd) {
  std::vector<Msg> out;
  for (const Msg &m : RecordedFor(hwnd))
    if (m.msg == WM_CONTROL || m.msg == WM_COMMAND) out.push_back(m);
  return out;
}

void ClearRecord() {
  Record &r = TheRecord();
  std::lock_guard lock(r.mutex);
  r.messages.clear();
  r.threads.clear();
}

void PmTest::SetUp() {
  // Each test gets its own system and runtime directories.
  temp_.emplace(testhome::HomeOptions{
      .prefix = "zarvel-pm", .base = std::filesystem::temp_directory_path(), .runtime = testhome::Runtime::Home});
  ASSERT_TRUE(temp_->Made());
  home_ = temp_->Home().string();
  hab_ = WinInitialize(0);
  ASSERT_NE(hab_, NULLHANDLE);
  hmq_ = WinCreateMsgQueue(hab_, 0);
  ASSERT_NE(hmq_, NULLHANDLE);
  ASSERT_TRUE(WinRegisterClass(hab_, "Recorder", RecordingProc, CS_SIZEREDRAW, 2 * sizeof(PVOID)));
  ASSERT_TRUE(WinRegisterClass(hab_, "Watchdog", WinDefWindowProc, 0, 0));
  ClearRecord();
}

// Undoes SetUp in reverse, so the home directory outlives the queue and the anchor block.
void PmTest::TearDown() {
  WinDestroyMsgQueue(hmq_);
  WinTerminate(hab_);
  temp_.reset();
  std::lock_guard lock(TheRecord().mutex);
  TheRecord().react = nullptr;
}

HWND PmTest::MakeFrame(HWND *client, LONG x, LONG y, LONG cx, LONG cy) {
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Recorder", "Test frame", 0, NULLHANDLE, 0, client);
  WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  return frame;
}

// The client is both parent and owner, so the control's notifications reach RecordingProc and show
// up in Notifications(client).
HWND PmTest::Control(HWND client, PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id) {
  return WinCreateWindow(client, cls, text, style, x, y, cx, cy, client, HWND_TOP, id, nullptr, nullptr);
}

bool PmTest::RunUntilQuit(int timeoutMs) {
  // A watchdog posts WM_QUIT to end a loop that would otherwise never end.
  std::atomic<bool> done{false};
  std::atomic<bool> timedOut{false};
  // The watchdog thread has no queue, so it posts to this window, which belongs to the thread
  // running the loop. Its class uses WinDefWindowProc, which keeps it out of the record.
  HWND anchor = WinCreateWindow(HWND_OBJECT, "Watchdog", "watchdog", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0xDD,
                                nullptr, nullptr);
  std::thread watchdog([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Sleeping in short steps lets the thread notice `done` within about 5 ms, so a loop that ends
    // early does not wait out the timeout.
    while (!done && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) {
      timedOut = true;
      WinPostMsg(anchor, WM_QUIT, nullptr, nullptr);
    }
  });
  QMSG qmsg;
  while (WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &qmsg);
  done = true;
  // The join comes before the window is destroyed, because until then the watchdog may still post
  // to it and uses this function's locals.
  watchdog.join();
  WinDestroyWindow(anchor);
  return !timedOut;
}

}  // namespace pmtest
