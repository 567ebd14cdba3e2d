// The fixture of the link-road tests: the whole program in the test
// process, a simulated CD in E: and TVFS drive T: stored.
#pragma once

#include "drgtest.h"
#include "program.h"
#include "wptest.h"

#include <algorithm>
#include <functional>

namespace links_test {

const ULONG CD1 = 0x1234ABCD;

class Links : public ::testing::Test {
 protected:
  World world;
  Program program{world};
  HWND page = NULLHANDLE, cnr = NULLHANDLE;

  void SetUp() override {
    world.WriteDriveMap(testhome::FixedAndSimulatedMap(world.home / "c", "EF"));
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
  PCNRITEM Drop(const char *linkDir, const char *tvfsDir = "", const char *param = "") {
    WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    PCNRITEM r = InsertRecord(page, linkDir, tvfsDir, "", param, 'T', CD1);
    DosReleaseMutexSem(hmtx);
    return r;
  }
  std::string Row(LONG row, size_t column) {
    auto left = PmtCnrRows(cnr, PMTPANE_LEFT), right = PmtCnrRows(cnr, PMTPANE_RIGHT);
    std::vector<std::string> cells = left.at(static_cast<size_t>(row));
    cells.insert(cells.end(), right.at(static_cast<size_t>(row)).begin(), right.at(static_cast<size_t>(row)).end());
    return cells.at(column);
  }
  // A pass of the monitor on this thread: hmtx is requested as the main
  // thread requests it, serving the repaints a pass of the drive-test
  // thread sends meanwhile. One medium change is handled, then every
  // registered link whose medium is present and that is not made is linked.
  static void Pass() {
    WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    LONG d = MediaChanged();
    if (d >= 0) UMountDirs(static_cast<ULONG>(d));
    MountDirs();
    UpdateContainers();
    DosReleaseMutexSem(hmtx);
    PmtProcessMessages();
  }
  // The symbolic links below the root of a TVFS drive, by path below it.
  std::vector<std::string> TvfsLinks(char drive = 'T') {
    std::vector<std::string> v;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(world.TvfsRoot(drive), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_symlink(ec)) v.push_back(it->path().lexically_relative(world.TvfsRoot(drive)).string());
    std::sort(v.begin(), v.end());
    return v;
  }
  // The record of a row dragged to the shredder with the mouse; the
  // desktop must be shown.
  void Shred(LONG row) {
    PmtProcessMessages();
    POINTL at;
    ASSERT_TRUE(PmtCnrRowPoint(cnr, row, &at));
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    DrgtPoint from{true, static_cast<int>(at.x), static_cast<int>(cyScreen - 1 - at.y)};
    EXPECT_TRUE(DrgtDrag(from, {WptShredder()}, DRGT_NONE));
    PmtProcessMessages();
  }
  // An in-place edit of a cell as a person makes it: F2, the text, Enter.
  void EditCell(LONG row, LONG column, const std::string &text) {
    ASSERT_TRUE(PmtCnrEditCell(cnr, row, column));
    ASSERT_TRUE(PmtCnrTypeEdit(cnr, text.c_str()));
    ASSERT_TRUE(PmtCnrEndEdit(cnr, PMTKEY_ENTER));
    PmtProcessMessages();
  }
  // Enter on a row opens its dialog; act sets the controls, then Ok.
  void DialogOk(LONG row, const std::function<void(HWND)> &act) {
    PmtOnNextModal([&](HWND dlg) {
      act(dlg);
      PmtClick(WinWindowFromID(dlg, DID_OK));
    });
    ASSERT_TRUE(PmtCnrDoubleClick(cnr, row));
    PmtProcessMessages();
  }
  ULONG LinkEntries(PCNRITEM r) {
    ULONG n = 0;
    for (ULONG i = 0; i < pLinkDirs->ArrCount; i++)
      if (reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i))->pcnr == r) n++;
    return n;
  }
};

}  // namespace links_test
