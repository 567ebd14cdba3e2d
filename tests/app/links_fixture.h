// The fixture of the link-road tests: the whole program in the test
// process, a simulated CD in E: and TVFS drive T: stored.
#pragma once

#include "drgtest.h"
#include "program.h"

namespace links_test {

const ULONG CD1 = 0x1234ABCD;

class Links : public ::testing::Test {
 protected:
  World world;
  Program program{world};
  HWND page = NULLHANDLE, cnr = NULLHANDLE;

  void SetUp() override {
    world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nE: removable sim\nF: removable sim\n");
    world.MakeMedium("CD1", "1234ABCD");
    world.Insert('E', "CD1");
    program.StoreDrives({{'T', {1, 0}}});
  }
  void Start() {
    program.Start();
    page = program.PageOf('T');
    ASSERT_NE(page, NULLHANDLE);
    cnr = Program::Cnr(page);
    Program::TurnTo(Program::PageIds().back());
    ASSERT_EQ(GetDriveFromPage(), static_cast<ULONG>('T'));
    world.TakeLog();
  }
  PCNRITEM Drop(const char *linkDir, const char *tvfsDir = "") {
    WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    PCNRITEM r = InsertRecord(page, linkDir, tvfsDir, "", "", 'T', CD1);
    DosReleaseMutexSem(hmtx);
    return r;
  }
  std::string Row(LONG row, size_t column) {
    auto left = PmtCnrRows(cnr, PMTPANE_LEFT), right = PmtCnrRows(cnr, PMTPANE_RIGHT);
    std::vector<std::string> cells = left.at(static_cast<size_t>(row));
    cells.insert(cells.end(), right.at(static_cast<size_t>(row)).begin(), right.at(static_cast<size_t>(row)).end());
    return cells.at(column);
  }
  ULONG LinkEntries(PCNRITEM r) {
    ULONG n = 0;
    for (ULONG i = 0; i < pLinkDirs->ArrCount; i++)
      if (reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i))->pcnr == r) n++;
    return n;
  }
};

}  // namespace links_test
