// What the PM conformance tests share: an anchor block and a message queue
// for the test's thread, a window class "Recorder" whose procedure writes
// down every message it receives (and may answer some), and tables of
// expected messages to compare the record with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "os2.h"
#include "pmtest.h"
#include "temp_home.h"

namespace pmtest {

constexpr uintptr_t kAny = ~uintptr_t{0};  // a parameter the table does not check

struct Msg {
  HWND hwnd;
  ULONG msg;
  uintptr_t mp1;
  uintptr_t mp2;
};

inline bool operator==(const Msg &a, const Msg &b) {
  return a.hwnd == b.hwnd && a.msg == b.msg && (a.mp1 == kAny || b.mp1 == kAny || a.mp1 == b.mp1) &&
         (a.mp2 == kAny || b.mp2 == kAny || a.mp2 == b.mp2);
}

inline std::ostream &operator<<(std::ostream &os, const Msg &m) {
  os << "{hwnd " << std::hex << m.hwnd << ", msg 0x" << m.msg << ", mp1 ";
  if (m.mp1 == kAny) os << "any"; else os << "0x" << m.mp1;
  os << ", mp2 ";
  if (m.mp2 == kAny) os << "any"; else os << "0x" << m.mp2;
  return os << std::dec << "}";
}

inline uintptr_t P(MPARAM mp) { return reinterpret_cast<uintptr_t>(mp); }
inline uintptr_t S2(USHORT lo, USHORT hi) { return MAKEULONG(lo, hi); }

// The record of the Recorder class, shared by all threads.
struct Record {
  std::mutex mutex;
  std::vector<Msg> messages;
  std::vector<std::thread::id> threads;
  // Answers a message instead of WinDefWindowProc when it returns a value.
  std::function<std::optional<MRESULT>(HWND, ULONG, MPARAM, MPARAM)> react;
};
Record &TheRecord();

MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The messages recorded so far, optionally only those of some windows or
// leaving out some message numbers.
std::vector<Msg> Recorded(std::initializer_list<ULONG> without = {});
std::vector<Msg> RecordedFor(HWND hwnd, std::initializer_list<ULONG> without = {});
void ClearRecord();
// What controls told the window: its WM_CONTROL and WM_COMMAND messages.
std::vector<Msg> Notifications(HWND hwnd);

class PmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A top-level frame with a Recorder client, placed and shown.
  HWND MakeFrame(HWND *client, LONG x = 100, LONG y = 100, LONG cx = 400, LONG cy = 300);
  // A control on a client, owned by it.
  HWND Control(HWND client, PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id);
  // Runs the message loop until WM_QUIT; false after timeoutMs.
  bool RunUntilQuit(int timeoutMs = 20000);

  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  std::string home_;

 private:
  std::optional<testhome::TempHome> temp_;
};

// Anchor block and queue of a worker thread.
struct ThreadPm {
  ThreadPm() : hab(WinInitialize(0)), hmq(WinCreateMsgQueue(hab, 0)) {}
  ~ThreadPm() {
    if (hmq) WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HAB hab;
  HMQ hmq;
};

}  // namespace pmtest
