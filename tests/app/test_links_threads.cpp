// The link road's one test with a second thread: the monitor's repaint is
// served while the main thread waits for hmtx. Run under ThreadSanitizer.
#include <atomic>
#include <thread>

#include "links_fixture.h"

namespace {

using links_test::Links;

// The monitor repaints while the main thread waits for hmtx: no deadlock.
TEST_F(Links, RepaintsWhileTheMainThreadWaits) {
  Start();
  Drop("E:\\DATA", "\\cd");
  std::atomic<bool> held{false}, release{false};
  std::thread monitor([&] {
    HAB habT = WinInitialize(0);
    HMQ hmqT = WinCreateMsgQueue(habT, 0);
    DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    held = true;
    UpdateContainers();  // sends to the main thread's containers
    while (!release) DosSleep(5);
    DosReleaseMutexSem(hmtx);
    WinDestroyMsgQueue(hmqT);
    WinTerminate(habT);
  });
  while (!held) DosSleep(1);
  std::thread releaser([&] {
    DosSleep(200);
    release = true;
  });
  // A notification waits for hmtx while the repaint is served.
  PDRAGINFO pdi = DrgAllocDraginfo(1);
  pdi->usOperation = DO_UNKNOWN;
  CNRDRAGINFO cdi{pdi, nullptr};
  MRESULT mr = ContControl(page, MPFROM2SHORT(102, CN_DRAGOVER), &cdi);
  EXPECT_EQ(SHORT1FROMMR(mr), DOR_NODROPOP);
  DrgFreeDraginfo(pdi);
  monitor.join();
  releaser.join();
}

}  // namespace
