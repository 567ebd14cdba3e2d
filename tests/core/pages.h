// Stand-ins for the drive pages: a window with a child 102 that counts the
// repaint requests of the monitor, entered into pNotebook.
#pragma once

#include <atomic>

#include "zarvel.h"

inline std::atomic<int> g_repaints{0};
inline std::atomic<TID> g_repaintThread{0};

inline MRESULT EXPENTRY CountingCnrProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == CM_INVALIDATEDETAILFIELDINFO) {
    g_repaints++;
    g_repaintThread = DosQueryCurrentThreadId();
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Anchor block and queue of the test's main thread, made once.
inline void TestPmInit() {
  static HAB habTest = [] {
    HAB h = WinInitialize(0);
    WinCreateMsgQueue(h, 0);
    WinRegisterClass(h, "TestPage", WinDefWindowProc, 0, 0);
    WinRegisterClass(h, "TestCnr", CountingCnrProc, 0, 0);
    return h;
  }();
  (void)habTest;
}

inline HWND AddTestPage(UCHAR drive) {
  TestPmInit();
  HWND page = WinCreateWindow(HWND_DESKTOP, "TestPage", "", 0, 0, 0, 100, 100, NULLHANDLE,
                              HWND_TOP, 100, nullptr, nullptr);
  WinCreateWindow(page, "TestCnr", "", WS_VISIBLE, 0, 0, 100, 100, page, HWND_TOP, 102, nullptr,
                  nullptr);
  NBPAGE nb{page, static_cast<ULONG>(pNotebook->ArrCount + 1), drive};
  ArrayAdd(pNotebook, &nb);
  return page;
}
