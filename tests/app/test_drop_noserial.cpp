// A folder dropped from a medium whose serial this user cannot read makes
// no record (its link could never follow the medium), and one message box
// names the drive; the other items of the same drop are taken.
#include "links_fixture.h"
#include "pmtest.h"

namespace {

using links_test::CD1;
using links_test::Links;

TEST_F(Links, AFolderOnAMediumWithoutSerialIsRefusedWithOneMessage) {
  world.MakeMedium("NOSER", "00000000");
  world.Insert('F', "NOSER");
  Start();

  struct Item {
    const char *container, *source;
    USHORT fsControl;
  } items[] = {{"F:\\", "DATA", DC_CONTAINER},
               {"F:\\DATA\\", "NOSER.txt", 0},
               {"E:\\", "DATA", DC_CONTAINER}};
  PDRAGINFO pdi = DrgAllocDraginfo(3);
  pdi->usOperation = DO_MOVE;
  for (ULONG i = 0; i < 3; i++) {
    DRAGITEM di{};
    di.hstrContainerName = DrgAddStrHandle(items[i].container);
    di.hstrSourceName = DrgAddStrHandle(items[i].source);
    di.fsControl = items[i].fsControl;
    di.fsSupportedOps = DO_MOVEABLE;
    DrgSetDragitem(pdi, &di, sizeof di, i);
  }
  int boxes = 0;
  std::string told;
  PmtOnNextModal([&](HWND box) {
    ++boxes;
    for (HWND c = WinQueryWindow(box, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
      if (PmtText(c).size() > told.size()) told = PmtText(c);
    PmtClick(WinWindowFromID(box, MBID_OK));
  });
  CNRDRAGINFO cdi{pdi, nullptr};
  ContControl(page, MPFROM2SHORT(102, CN_DROP), &cdi);
  DrgDeleteDraginfoStrHandles(pdi);
  DrgFreeDraginfo(pdi);

  EXPECT_EQ(Program::LinkDirs(page), std::vector<std::string>{"E:\\DATA"});
  EXPECT_EQ(Program::Records(page)[0]->serno, CD1);
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(told.find("drive F:"), std::string::npos) << told;
  EXPECT_NE(told.find("serial"), std::string::npos) << told;
}

}  // namespace
