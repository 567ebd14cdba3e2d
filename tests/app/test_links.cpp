// The road of a link with the whole program in the test process, offscreen,
// and the real tools: the drag-over verdicts of a drive page, drops of
// folders, files and drive objects, the TVFS-Directory dialog from Enter,
// in-place edits of the three editable columns, and records dragged to the
// shredder.
#include <atomic>
#include <thread>

#include "links_fixture.h"

namespace {

using links_test::CD1;
using links_test::Links;

// An item of a made-up drag: container name, source name, control flags
// and supported operations.
struct Item {
  const char *container, *source;
  USHORT fsControl, ops;
};

// The drive page's answers to dragged items, through the dispatcher.
TEST_F(Links, DragOverVerdicts) {
  Start();
  // The desktop's drive objects name the drives.
  EXPECT_STREQ(reinterpret_cast<PCSZ>(drv2pg['E' - 'A'].realname), "Drive E");
  EXPECT_STREQ(reinterpret_cast<PCSZ>(drv2pg['E' - 'A'].pathname), "E:");
  strcpy(reinterpret_cast<PCHAR>(drv2pg[0].realname), "Drive A");
  strcpy(reinterpret_cast<PCHAR>(drv2pg[1].realname), "Drive B");

  const Item folder{"E:\\", "DATA", DC_CONTAINER, DO_MOVEABLE | DO_COPYABLE};
  const Item linkOnly{"E:\\", "DATA", DC_CONTAINER, DO_LINKABLE};
  const Item copyOnly{"E:\\", "DATA", DC_CONTAINER, DO_COPYABLE};
  const Item file{"E:\\DATA\\", "CD1.txt", 0, DO_MOVEABLE};
  const Item driveE{"", "Drive E", 0, DO_MOVEABLE}, driveF{"", "Drive F", 0, DO_MOVEABLE};
  const Item driveA{"", "Drive A", 0, DO_MOVEABLE};
  const Item odd{"E:\\", "DATA", DC_REF, DO_MOVEABLE};
  struct Case {
    const char *what;
    USHORT op;
    std::vector<Item> items;
    USHORT indicator, answerOp;
  } cases[] = {
      {"default, a movable folder", DO_DEFAULT, {folder}, DOR_DROP, DO_MOVE},
      {"default, first item without container name", DO_DEFAULT, {driveE, folder}, DOR_NODROPOP, 0},
      {"unknown operation", DO_UNKNOWN, {folder}, DOR_NODROPOP, 0},
      {"an operation without meaning here", DO_CREATE, {folder}, DOR_NODROPOP, 0},
      {"copy of a copyable folder", DO_COPY, {folder}, DOR_DROP, DO_COPY},
      {"move of a copy-only folder", DO_MOVE, {copyOnly}, DOR_NODROPOP, DO_MOVE},
      {"link: nothing matches", DO_LINK, {folder, linkOnly}, DOR_NODROPOP, DO_LINK},
      {"a link-only folder under move", DO_MOVE, {linkOnly}, DOR_DROP, DO_MOVE},
      {"a link-only folder under default", DO_DEFAULT, {linkOnly}, DOR_DROP, DO_MOVE},
      {"other control flags", DO_MOVE, {odd}, DOR_NEVERDROP, DO_MOVE},
      {"a file", DO_MOVE, {file}, DOR_DROP, DO_MOVE},
      {"drive object with a medium", DO_MOVE, {driveE}, DOR_DROP, DO_MOVE},
      {"drive object without a medium", DO_MOVE, {driveF}, DOR_NEVERDROP, DO_MOVE},
      {"drive object A:", DO_MOVE, {driveA}, DOR_NEVERDROP, DO_MOVE},
      {"drive object B:", DO_COPY, {Item{"", "Drive B", 0, DO_COPYABLE}}, DOR_NEVERDROP, DO_COPY},
      {"three, only the last acceptable", DO_MOVE, {driveA, copyOnly, folder}, DOR_DROP, DO_MOVE},
      {"three, only the last unacceptable", DO_MOVE, {folder, file, driveF}, DOR_NEVERDROP, DO_MOVE},
      {"three, the last not matching", DO_MOVE, {folder, file, copyOnly}, DOR_NODROPOP, DO_MOVE},
      {"no items", DO_MOVE, {}, DOR_DROP, DO_MOVE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDRAGINFO pdi = DrgAllocDraginfo(static_cast<ULONG>(std::max<size_t>(c.items.size(), 1)));
    ASSERT_NE(pdi, nullptr);
    pdi->usOperation = c.op;
    pdi->cditem = static_cast<USHORT>(c.items.size());
    for (size_t i = 0; i < c.items.size(); i++) {
      DRAGITEM di{};
      di.hstrContainerName = DrgAddStrHandle(c.items[i].container);
      di.hstrSourceName = DrgAddStrHandle(c.items[i].source);
      di.fsControl = c.items[i].fsControl;
      di.fsSupportedOps = c.items[i].ops;
      DrgSetDragitem(pdi, &di, sizeof di, static_cast<ULONG>(i));
    }
    CNRDRAGINFO cdi{pdi, nullptr};
    MRESULT mr = ContControl(page, MPFROM2SHORT(102, CN_DRAGOVER), &cdi);
    EXPECT_EQ(SHORT1FROMMR(mr), c.indicator);
    EXPECT_EQ(SHORT2FROMMR(mr), c.answerOp);
    DrgDeleteDraginfoStrHandles(pdi);
    DrgFreeDraginfo(pdi);
  }
  EXPECT_TRUE(Program::Records(page).empty());
  EXPECT_TRUE(world.TakeLog().empty());
}

// Drops as a person makes them: a folder and a file from a file manager,
// a drive object from the desktop; each is a new, unregistered record.
TEST_F(Links, DropsOfFoldersFilesAndDriveObjects) {
  Start();
  fs::path medium = world.home / "media" / "CD1";
  POINTL ptl{20, 20};
  bool entered = false;
  EXPECT_TRUE(DrgtDropFiles(cnr, ptl.x, ptl.y, {(medium / "DATA").string()}, DRGT_NONE, &entered));
  EXPECT_TRUE(DrgtDropFiles(cnr, ptl.x, ptl.y, {(medium / "DATA" / "CD1.txt").string()}, DRGT_NONE));
  ASSERT_TRUE(DrgtStartDesktop());
  // A drive object has no container name: the default drag is refused, a
  // move (Shift) is taken.
  EXPECT_TRUE(DrgtDrag(DrgtDriveObject('E'), {DrgtWindowCentre(cnr)}, DRGT_NONE));
  EXPECT_TRUE(DrgtDrag(DrgtDriveObject('E'), {DrgtWindowCentre(cnr)}, DRGT_SHIFT));
  EXPECT_TRUE(DrgtDrag(DrgtDriveObject('F'), {DrgtWindowCentre(cnr)}, DRGT_SHIFT));  // no medium
  // A folder of the fixed drive: a record whatever its serial number.
  fs::create_directories(world.home / "c" / "docs");
  EXPECT_TRUE(DrgtDropFiles(cnr, ptl.x, ptl.y, {(world.home / "c" / "docs").string()}, DRGT_NONE));
  PmtProcessMessages();
  EXPECT_EQ(Program::LinkDirs(page),
            (std::vector<std::string>{"E:\\DATA", "E:\\DATA\\CD1.txt", "E:\\", "C:\\docs"}));
  for (PCNRITEM r : Program::Records(page)) {
    EXPECT_STREQ(r->szTVFSDir, "");
    EXPECT_STREQ(r->szActive, " ");
    EXPECT_EQ(r->drive, static_cast<ULONG>('T'));
    EXPECT_EQ(LinkEntries(r), 0u);
  }
  EXPECT_EQ(Program::Records(page)[0]->serno, CD1);
  EXPECT_EQ(Program::Records(page)[2]->serno, CD1);
  EXPECT_TRUE(world.TakeLog().empty());  // a drop runs no tool
  DrgtStopDesktop();
}

// A path over 259 characters makes no record.
TEST_F(Links, ADroppedPathTooLongMakesNoRecord) {
  Start();
  PDRAGINFO pdi = DrgAllocDraginfo(2);
  pdi->usOperation = DO_MOVE;
  std::string longName(252, 'x');  // with E:\\DATA\\ 260 characters
  const char *containers[] = {"E:\\DATA\\", "E:\\"};
  const char *sources[] = {longName.c_str(), "DATA"};
  for (ULONG i = 0; i < 2; i++) {
    DRAGITEM di{};
    di.hstrContainerName = DrgAddStrHandle(containers[i]);
    di.hstrSourceName = DrgAddStrHandle(sources[i]);
    di.fsControl = DC_CONTAINER;
    di.fsSupportedOps = DO_MOVEABLE;
    DrgSetDragitem(pdi, &di, sizeof di, i);
  }
  CNRDRAGINFO cdi{pdi, nullptr};
  ContControl(page, MPFROM2SHORT(102, CN_DROP), &cdi);
  DrgDeleteDraginfoStrHandles(pdi);
  DrgFreeDraginfo(pdi);
  EXPECT_EQ(Program::LinkDirs(page), (std::vector<std::string>{"E:\\DATA"}));
}

// Records dragged to the shredder: the unlink with its four arguments, the
// registry released, the record gone.
TEST_F(Links, RecordsToTheShredder) {
  Start();
  ASSERT_TRUE(DrgtStartDesktop());
  struct Case {
    const char *what;
    const char *tvfsDir, *linkDir;
    BOOL dir;
    ULONG linkpos;
    int failWith;
    std::vector<std::string> log;
  } cases[] = {
      {"no TVFS directory", "", "E:\\DATA", FALSE, 0, 0, {}},
      {"plain", "\\cd", "E:\\DATA", FALSE, 0, 0, {"tvulink [T:\\cd] [E:\\DATA]"}},
      {"dir and linkpos", "\\cd", "E:\\DATA", TRUE, 2, 0, {"tvulink [-d] [T:\\cd] [E:\\DATA] [-#2]"}},
      {"blanks", "\\my cd", "E:\\DATA", FALSE, 0, 0, {"tvulink [T:\\my cd] [E:\\DATA]"}},
      {"the unlink fails", "\\cd", "E:\\DATA", FALSE, 0, 2, {"tvulink [T:\\cd] [E:\\DATA]"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    world.FailTool("tvulink", c.failWith);
    PCNRITEM r = Drop(c.linkDir, c.tvfsDir);
    ASSERT_NE(r, nullptr);
    r->tlp.dir = c.dir;
    r->tlp.linkpos = c.linkpos;
    PmtProcessMessages();
    POINTL at;
    ASSERT_TRUE(PmtCnrRowPoint(cnr, 0, &at));
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    DrgtPoint from{true, static_cast<int>(at.x), static_cast<int>(cyScreen - 1 - at.y)};
    EXPECT_TRUE(DrgtDrag(from, {DrgtShredder()}, DRGT_NONE));
    PmtProcessMessages();
    EXPECT_EQ(world.TakeLog(), c.log);
    EXPECT_TRUE(Program::Records(page).empty());
    EXPECT_EQ(pLinkDirs->ArrCount, 0u);
  }
  world.FailTool("tvulink", 0);
  DrgtStopDesktop();
}

// In-place edits of the three editable columns with their limits and what
// they do to the link.
TEST_F(Links, InPlaceEdits) {
  Start();
  PCNRITEM r = Drop("E:\\DATA");
  PmtProcessMessages();
  auto edit = [&](LONG column, const std::string &text) {
    ASSERT_TRUE(PmtCnrEditCell(cnr, 0, column));
    // The monitor waits while the edit field is open.
    std::atomic<APIRET> rcTry{0};
    std::thread([&] { rcTry = DosRequestMutexSem(hmtx, 0); }).join();
    EXPECT_EQ(rcTry.load(), static_cast<APIRET>(ERROR_TIMEOUT));
    ASSERT_TRUE(PmtCnrTypeEdit(cnr, text.c_str()));
    ASSERT_TRUE(PmtCnrEndEdit(cnr, PMTKEY_ENTER));
    PmtProcessMessages();
  };
  // A new record given a directory is registered; no tool runs.
  edit(1, "\\CD");
  EXPECT_STREQ(r->szTVFSDir, "\\CD");
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_TRUE(world.TakeLog().empty());
  // A registered record moved: unlink of the old, link of the new at once.
  edit(1, "\\NEW");
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\cd] [*]", "tvlink [T:\\NEW] [E:\\DATA]"}));
  EXPECT_STREQ(r->szActive, " ");
  // Parameters: relinked at once with the new option string.
  edit(5, "-r ");
  EXPECT_STREQ(r->szParam, "-r ");
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\NEW] [*]", "tvlink [-r] [T:\\NEW] [E:\\DATA]"}));
  // The medium's name changes only the record.
  edit(3, "My CD");
  EXPECT_STREQ(r->szMediaName, "My CD");
  EXPECT_TRUE(world.TakeLog().empty());
  // Emptying the directory cell changes only the record's field.
  PFIELDINFO fi = static_cast<PFIELDINFO>(WinSendMsg(cnr, CM_QUERYDETAILFIELDINFO, MPVOID, MPFROMSHORT(CMA_FIRST)));
  ASSERT_NE(fi, nullptr);
  fi = fi->pNextFieldInfo;
  ASSERT_STREQ(static_cast<PCSZ>(fi->pTitleData), "TVFS-Directory");
  CNREDITDATA ed{sizeof(CNREDITDATA), cnr, &r->rc, fi, &r->pszTVFSDir, 0, 0};
  ContControl(page, MPFROM2SHORT(102, CN_BEGINEDIT), &ed);
  r->szTVFSDir[0] = 0;
  ContControl(page, MPFROM2SHORT(102, CN_ENDEDIT), &ed);
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_TRUE(world.TakeLog().empty());
  // Too long: cut to the field.
  edit(3, std::string(300, 'm'));
  EXPECT_EQ(std::string(r->szMediaName), std::string(256, 'm'));
  edit(5, std::string(40, 'p'));
  EXPECT_EQ(std::string(r->szParam), std::string(31, 'p'));
  world.TakeLog();
  edit(1, std::string(300, 'd'));
  EXPECT_EQ(std::string(r->szTVFSDir), std::string(259, 'd'));
  // After the edit hmtx is free again.
  std::atomic<APIRET> rcTry{1};
  std::thread([&] {
    rcTry = DosRequestMutexSem(hmtx, 0);
    if (rcTry == NO_ERROR) DosReleaseMutexSem(hmtx);
  }).join();
  EXPECT_EQ(rcTry.load(), static_cast<APIRET>(NO_ERROR));
}

// Enter on a record opens its dialog; each answer and what follows.
TEST_F(Links, EnterOpensTheDialogAndAppliesItsAnswer) {
  fs::create_directories(world.TvfsRoot('T'));
  Start();
  fs::create_directories(world.TvfsRoot('T') / "CD");
  PCNRITEM r = Drop("E:\\DATA");
  PmtProcessMessages();
  auto dialog = [&](const std::function<void(HWND)> &act) {
    PmtOnNextModal([&](HWND dlg) {
      act(dlg);
      PmtClick(WinWindowFromID(dlg, DID_OK));
    });
    ASSERT_TRUE(PmtCnrDoubleClick(cnr, 0));
    PmtProcessMessages();
  };
  // Only the directory, on a new record: registered, not linked at once.
  dialog([](HWND dlg) { PmtSelectItem(WinWindowFromID(WinWindowFromID(dlg, 402), CBID_LIST), 0); });
  EXPECT_STREQ(r->szTVFSDir, "\\CD");
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_TRUE(world.TakeLog().empty());
  // Only the parameters: relinked at once.
  dialog([](HWND dlg) { PmtToggleCheck(WinWindowFromID(dlg, 404)); });
  EXPECT_STREQ(r->szParam, "-r ");
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\CD] [*]", "tvlink [-r] [T:\\CD] [E:\\DATA]"}));
  // Both, on a registered record: moved, still one link entry.
  dialog([](HWND dlg) {
    PmtType(WinWindowFromID(dlg, 402), "\\OTHER");
    PmtToggleCheck(WinWindowFromID(dlg, 405));
  });
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_EQ(world.TakeLog(),
            (std::vector<std::string>{"tvulink [-d] [T:\\CD] [*]", "tvlink [-rw] [T:\\OTHER] [E:\\DATA]"}));
  // Nothing changed: nothing runs.
  dialog([](HWND) {});
  EXPECT_TRUE(world.TakeLog().empty());
}

// The title-bar close of the main window while the dialog is open: the
// dialog runs on, its Ok is applied, and then the program closes as on any
// close: WM_QUIT ends its loop, the link is saved, T: is unmounted.
TEST_F(Links, TitleBarCloseDuringTheDialogClosesAfterOk) {
  Start();
  Drop("E:\\DATA");
  PmtProcessMessages();
  bool stillOpen = false;
  PmtOnNextModal([&](HWND dlg) {
    PmtClose(hwndFrame);
    stillOpen = WinIsWindow(hab, hwndClient) && pLinkDirs != nullptr;
    PmtType(WinWindowFromID(dlg, 402), "\\CD");
    PmtClick(WinWindowFromID(dlg, DID_OK));
  });
  ASSERT_TRUE(PmtCnrDoubleClick(cnr, 0));
  EXPECT_TRUE(stillOpen) << "the close waits for the dialog";
  QMSG qmsg;
  EXPECT_TRUE(PmtWaitUntil([&] { return WinPeekMsg(hab, &qmsg, NULLHANDLE, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE; }));
  program.Ended();
  std::vector<INI_ITEM> saved = program.SavedLinks();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_STREQ(saved[0].szLinkDir, "E:\\DATA");
  EXPECT_STREQ(saved[0].szTVFSDir, "\\CD");
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvumount [T:]"});
}

}  // namespace

namespace {

// The whole road of one link, as a person walks it.
TEST_F(Links, TheRoadOfALink) {
  Start();
  // A folder of the simulated CD dropped from a file manager.
  ASSERT_TRUE(DrgtDropFiles(cnr, 20, 20, {(world.home / "media" / "CD1" / "DATA").string()}, DRGT_NONE));
  PmtProcessMessages();
  ASSERT_EQ(Program::LinkDirs(page), (std::vector<std::string>{"E:\\DATA"}));
  // Enter opens the dialog; the user types \cd and confirms.
  PmtOnNextModal([](HWND dlg) {
    PmtType(WinWindowFromID(dlg, 402), "\\cd");
    PmtClick(WinWindowFromID(dlg, DID_OK));
  });
  ASSERT_TRUE(PmtCnrSelectRow(cnr, 0));
  ASSERT_TRUE(PmtCnrPressEnter(cnr));
  auto active = [&] { return Row(0, 0); };
  // Linked at the monitor's next pass.
  EXPECT_TRUE(PmtWaitUntil([&] { return active() == "*"; }, 15000));
  EXPECT_TRUE(fs::exists(world.TvfsRoot('T') / "cd" / "CD1.txt"));
  // Out with the medium: unlinked; in again: linked.
  ASSERT_EQ(world.Tool("mediactl eject E:"), 0);
  EXPECT_TRUE(PmtWaitUntil([&] { return active() == " "; }, 15000));
  EXPECT_FALSE(fs::exists(world.TvfsRoot('T') / "cd" / "CD1.txt"));
  ASSERT_EQ(world.Tool("mediactl insert E: CD1"), 0);
  EXPECT_TRUE(PmtWaitUntil([&] { return active() == "*"; }, 15000));
  // Closed and started again: the link is back and made again.
  program.Close();
  Start();
  ASSERT_EQ(Program::LinkDirs(page), (std::vector<std::string>{"E:\\DATA"}));
  EXPECT_TRUE(PmtWaitUntil([&] { return active() == "*"; }, 15000));
  // To the shredder: unlinked, gone, and the TVFS directory is empty.
  ASSERT_TRUE(DrgtStartDesktop());
  POINTL at;
  ASSERT_TRUE(PmtCnrRowPoint(cnr, 0, &at));
  LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  world.TakeLog();
  EXPECT_TRUE(DrgtDrag(DrgtPoint{true, static_cast<int>(at.x), static_cast<int>(cyScreen - 1 - at.y)},
                       {DrgtShredder()}, DRGT_NONE));
  PmtProcessMessages();
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [T:\\cd] [E:\\DATA]"}));
  EXPECT_TRUE(Program::Records(page).empty());
  EXPECT_EQ(pLinkDirs->ArrCount, 0u);
  EXPECT_TRUE(!fs::exists(world.TvfsRoot('T') / "cd") || fs::is_empty(world.TvfsRoot('T') / "cd"));
  DrgtStopDesktop();
  program.Close();
  EXPECT_TRUE(program.SavedLinks().empty());
}

}  // namespace
