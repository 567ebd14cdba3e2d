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
  // C:, the first letter the program takes, as a drive with a medium.
  world.WriteDriveMap("C: removable sim\nE: removable sim\nF: removable sim\n");
  world.Insert('C', "CD1");
  strcpy(reinterpret_cast<PCHAR>(drv2pg[2].realname), "Drive C");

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
      {"drive object C: with a medium", DO_MOVE, {Item{"", "Drive C", 0, DO_MOVEABLE}}, DOR_DROP, DO_MOVE},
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
  ASSERT_TRUE(WptStartDesktop());
  // A drive object has no container name: the default drag is refused, a
  // move (Shift) is taken.
  EXPECT_TRUE(DrgtDrag(WptDriveObject('E'), {DrgtWindowCentre(cnr)}, DRGT_NONE));
  EXPECT_TRUE(DrgtDrag(WptDriveObject('E'), {DrgtWindowCentre(cnr)}, DRGT_SHIFT));
  EXPECT_TRUE(DrgtDrag(WptDriveObject('F'), {DrgtWindowCentre(cnr)}, DRGT_SHIFT));  // no medium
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
  WptStopDesktop();
}

// A path over 259 characters makes no record; one of exactly 259 does.
TEST_F(Links, ADroppedPathTooLongMakesNoRecord) {
  Start();
  PDRAGINFO pdi = DrgAllocDraginfo(3);
  pdi->usOperation = DO_MOVE;
  std::string tooLong(252, 'x');  // with E:\\DATA\\ 260 characters
  std::string longest(251, 'y');  // 259
  const char *containers[] = {"E:\\DATA\\", "E:\\DATA\\", "E:\\"};
  const char *sources[] = {tooLong.c_str(), longest.c_str(), "DATA"};
  for (ULONG i = 0; i < 3; i++) {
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
  EXPECT_EQ(Program::LinkDirs(page), (std::vector<std::string>{"E:\\DATA\\" + longest, "E:\\DATA"}));
}

// Records dragged to the shredder: the unlink with its four arguments, the
// registry released, the record gone.
// Two records link the same folder into the same directory: they share one
// link. The shredder takes one record and leaves the link to the other,
// which stays registered and follows its medium out and in.
TEST_F(Links, TwoRecordsOfOneFolderAndOneShredded) {
  Start();
  ASSERT_TRUE(WptStartDesktop());
  PCNRITEM first = Drop("E:\\DATA", "\\cd");
  PCNRITEM second = Drop("E:\\DATA", "\\cd");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Pass();
  ASSERT_TRUE(first->bCreated && second->bCreated);
  world.TakeLog();
  Shred(0);
  EXPECT_TRUE(world.TakeLog().empty()) << "the link is the other record's too";
  std::vector<PCNRITEM> left = Program::Records(page);
  ASSERT_EQ(left.size(), 1u);
  PCNRITEM r = left[0];
  EXPECT_EQ(LinkEntries(r), 1u) << "still registered";
  EXPECT_EQ(TvfsLinks(), (std::vector<std::string>{"cd/CD1.txt"}));
  world.Eject('E');
  Pass();
  EXPECT_FALSE(r->bCreated);
  EXPECT_TRUE(TvfsLinks().empty()) << "unlinked with its medium";
  world.Insert('E', "CD1");
  Pass();
  EXPECT_TRUE(r->bCreated);
  EXPECT_EQ(TvfsLinks(), (std::vector<std::string>{"cd/CD1.txt"})) << "and linked again";
  WptStopDesktop();
}

// Links of one folder that are not the same link: each record's link goes
// with it to the shredder, and the other's stays. Once both are shredded
// nothing is left in the drives.
TEST_F(Links, RecordsOfOneFolderWithLinksOfTheirOwn) {
  program.StoreDrives({{'T', {1, 0}}, {'U', {1, 0}}});
  program.Start();
  page = program.PageOf('T');
  HWND pageU = program.PageOf('U');
  ASSERT_NE(page, NULLHANDLE);
  ASSERT_NE(pageU, NULLHANDLE);
  // The drive's page shown, its container the one Shred drags from.
  auto show = [&](char drive) {
    cnr = Program::Cnr(program.PageOf(drive));
    Program::TurnTo(reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, ULONG(drv2pg[drive - 'A'].nr)))->ulSeite);
    return GetDriveFromPage() == static_cast<ULONG>(drive);
  };
  ASSERT_TRUE(show('T'));
  ASSERT_TRUE(WptStartDesktop());
  auto dropInto = [](HWND into, char drive, const char *tvfsDir, const char *param) {
    WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    PCNRITEM r = InsertRecord(into, "E:\\DATA", tvfsDir, "", param, drive, CD1);
    DosReleaseMutexSem(hmtx);
    return r;
  };
  struct Case {
    const char *what;
    char firstDrive;  // the other record's
    const char *firstParam;
    const char *secondParam;
    LONG shredFirst;  // the row shredded first; then the other
  } cases[] = {
      {"the same directory's name in T: and U:", 'U', "", "", 0},
      {"in T:\\cd at position 3, then at position 0", 'T', "-#3 ", "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PCNRITEM other = dropInto(program.PageOf(c.firstDrive), c.firstDrive, "\\cd", c.firstParam);
    Pass();
    PCNRITEM mine = dropInto(page, 'T', "\\cd", c.secondParam);
    Pass();
    ASSERT_TRUE(other && mine && other->bCreated && mine->bCreated);
    const std::vector<std::string> cdLink{"cd/CD1.txt"};
    Shred(c.shredFirst);
    EXPECT_EQ(LinkEntries(other), 1u) << "the other record stays registered";
    EXPECT_TRUE(other->bCreated);
    if (c.firstDrive == 'U') {
      EXPECT_TRUE(TvfsLinks('T').empty()) << "T:'s link went with its record";
      EXPECT_EQ(TvfsLinks('U'), cdLink) << "U:'s link stays";
    }
    // The other record, to the shredder as well (on its own page).
    ASSERT_TRUE(show(c.firstDrive));
    Shred(0);
    ASSERT_TRUE(show('T'));
    EXPECT_EQ(pLinkDirs->ArrCount, 0u);
    EXPECT_TRUE(TvfsLinks('T').empty()) << "a link without a record is left in T:";
    EXPECT_TRUE(TvfsLinks('U').empty()) << "a link without a record is left in U:";
  }
  WptStopDesktop();
}

// A record goes the same way dragged to the shredder or selected and
// deleted by the Delete key: the same tool runs and the same outcome.
class RecordsShredded : public Links, public ::testing::WithParamInterface<bool> {
 protected:
  void Discard(LONG row) {
    if (!GetParam()) return Shred(row);
    ASSERT_TRUE(PmtCnrSelectRow(cnr, row));
    ASSERT_TRUE(PmtCnrPressDelete(cnr));
    PmtProcessMessages();
  }
};

TEST_P(RecordsShredded, ByDragOrDeleteKey) {
  Start();
  ASSERT_TRUE(WptStartDesktop());
  struct Case {
    const char *what;
    const char *tvfsDir, *linkDir, *param;
    BOOL dir;
    int failWith;
    std::vector<std::string> log;
    bool stays;  // the link may still be there: the row stays and shows the answer
  } cases[] = {
      {"no TVFS directory", "", "E:\\DATA", "", FALSE, 0, {}, false},
      {"never made: nothing to undo", "\\cd", "F:\\DATA", "", FALSE, 0, {}, false},
      {"plain", "\\cd", "E:\\DATA", "", FALSE, 0, {"tvulink [T:\\cd] [E:\\DATA]"}, false},
      {"dir and position", "\\cd", "E:\\DATA", "-#2 ", TRUE, 0, {"tvulink [-d] [T:\\cd] [E:\\DATA] [-#2]"}, false},
      {"blanks", "\\my cd", "E:\\DATA", "", FALSE, 0, {"tvulink [T:\\my cd] [E:\\DATA]"}, false},
      {"no such link", "\\cd", "E:\\DATA", "", FALSE, 2, {"tvulink [T:\\cd] [E:\\DATA]"}, false},
      {"the unlink fails", "\\cd", "E:\\DATA", "", FALSE, 5, {"tvulink [T:\\cd] [E:\\DATA]"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PCNRITEM r = Drop(c.linkDir, c.tvfsDir, c.param);
    ASSERT_NE(r, nullptr);
    r->tlp.dir = c.dir;
    Pass();
    world.TakeLog();
    world.FailTool("tvulink", c.failWith);
    Discard(0);
    EXPECT_EQ(world.TakeLog(), c.log);
    world.FailTool("tvulink", 0);
    if (c.stays) {
      ASSERT_EQ(Program::Records(page).size(), 1u);
      EXPECT_EQ(Row(0, 0), "*");
      EXPECT_EQ(Row(0, 6), std::to_string(c.failWith));
      EXPECT_EQ(LinkEntries(r), 1u);
      Discard(0);
      EXPECT_EQ(world.TakeLog(), c.log);
    }
    EXPECT_TRUE(Program::Records(page).empty());
    EXPECT_EQ(pLinkDirs->ArrCount, 0u);
  }
  WptStopDesktop();
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordsShredded, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "DeleteKey" : "Shredder"; });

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
  // A new record given a directory is registered; no tool runs. Without
  // its backslash the directory is taken from the root.
  edit(1, "CD");
  EXPECT_STREQ(r->szTVFSDir, "\\CD");
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_TRUE(world.TakeLog().empty());
  // A registered record moved: nothing was made, so nothing is unlinked;
  // the link under the new directory is made at once and shown.
  edit(1, "\\NEW");
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvlink [T:\\NEW] [E:\\DATA]"}));
  EXPECT_STREQ(r->szActive, "*");
  // Parameters: the made link goes as it was made, then the record is
  // linked again with the new option string.
  edit(5, "-r ");
  EXPECT_STREQ(r->szParam, "-r ");
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [T:\\NEW] [E:\\DATA]", "tvlink [-r] [T:\\NEW] [E:\\DATA]"}));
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
  // Only the parameters: linked at once; nothing was made to unlink.
  dialog([](HWND dlg) { PmtToggleCheck(WinWindowFromID(dlg, 404)); });
  EXPECT_STREQ(r->szParam, "-r ");
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvlink [-r] [T:\\CD] [E:\\DATA]"}));
  EXPECT_STREQ(r->szActive, "*");
  // Both, on a made record: the made link goes, the new one is made; still
  // one link entry.
  dialog([](HWND dlg) {
    PmtType(WinWindowFromID(dlg, 402), "\\OTHER");
    PmtToggleCheck(WinWindowFromID(dlg, 405));
  });
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_EQ(world.TakeLog(),
            (std::vector<std::string>{"tvulink [T:\\CD] [E:\\DATA]", "tvlink [-rw] [T:\\OTHER] [E:\\DATA]"}));
  // Nothing changed: nothing runs.
  dialog([](HWND) {});
  EXPECT_TRUE(world.TakeLog().empty());
}

// Every unlink removes what was made, whatever the cells say by then; a
// relink that fails shows the tool's answer and no "*", and the monitor
// tries it again. Each case starts from a link of E:\DATA made in \cd.
TEST_F(Links, UnlinksRemoveWhatWasMade) {
  Start();
  ASSERT_TRUE(WptStartDesktop());
  enum End { kShred, kEjectInsert };
  struct Case {
    const char *what;
    std::function<void()> change;
    bool made;  // after the change
    ULONG ret;
    End end;
    std::vector<std::string> unlinks;    // the shredder's runs
    std::vector<std::string> reinserted;  // links after the medium came back
  } cases[] = {
      {"directory emptied in place, then the shredder", [&] { EditCell(0, 1, ""); }, true, 0, kShred,
       {"tvulink [T:\\cd] [E:\\DATA]"}, {}},
      {"directory emptied in place, medium out and in", [&] { EditCell(0, 1, ""); }, true, 0, kEjectInsert,
       {}, {}},
      {"position 9999 in the dialog, 5 in place, then the shredder",
       [&] {
         DialogOk(0, [](HWND dlg) { PmtType(WinWindowFromID(dlg, 410), "9999"); });
         EditCell(0, 5, "-#5");
       },
       true, 0, kShred, {"tvulink [T:\\cd] [E:\\DATA] [-#5]"}, {}},
      {"moved in place, then the shredder", [&] { EditCell(0, 1, "\\new"); }, true, 0, kShred,
       {"tvulink [T:\\new] [E:\\DATA]"}, {}},
      {"moved in the dialog, medium out and in",
       [&] { DialogOk(0, [](HWND dlg) { PmtType(WinWindowFromID(dlg, 402), "\\other"); }); }, true, 0,
       kEjectInsert, {}, {"other/CD1.txt"}},
      {"a directory cut to 259 characters", [&] { EditCell(0, 1, std::string(300, 'd')); }, false, 206,
       kShred, {}, {}},
      {"a position the tool refuses", [&] { EditCell(0, 5, "-rw -#99999 -x"); }, false, 87, kEjectInsert, {},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PCNRITEM r = Drop("E:\\DATA", "\\cd");
    ASSERT_NE(r, nullptr);
    Pass();
    ASSERT_TRUE(r->bCreated);
    ASSERT_EQ(TvfsLinks(), (std::vector<std::string>{"cd/CD1.txt"}));
    c.change();
    EXPECT_EQ(r->bCreated, ULONG(c.made));
    EXPECT_EQ(Row(0, 0), c.made ? "*" : " ");
    EXPECT_EQ(r->ret, c.ret);
    EXPECT_EQ(Row(0, 6), std::to_string(c.ret));
    if (!c.made) {
      EXPECT_TRUE(TvfsLinks().empty());
      // Tried again like any link that is not made.
      world.TakeLog();
      Pass();
      std::vector<std::string> log = world.TakeLog();
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &l) { return l.rfind("tvlink ", 0) == 0; }));
      EXPECT_EQ(r->ret, c.ret);
      EXPECT_FALSE(r->bCreated);
    }
    if (c.end == kEjectInsert) {
      world.Eject('E');
      Pass();
      EXPECT_TRUE(TvfsLinks().empty()) << "after the medium went";
      world.Insert('E', "CD1");
      Pass();
      EXPECT_EQ(TvfsLinks(), c.reinserted) << "after the medium came back";
    }
    world.TakeLog();
    Shred(0);
    std::vector<std::string> unlinks;
    for (const std::string &l : world.TakeLog())
      if (l.rfind("tvulink ", 0) == 0) unlinks.push_back(l);
    if (c.end == kShred) {
      EXPECT_EQ(unlinks, c.unlinks);
    }
    EXPECT_TRUE(Program::Records(page).empty());
    EXPECT_EQ(pLinkDirs->ArrCount, 0u);
    EXPECT_TRUE(TvfsLinks().empty()) << "left behind";
  }
  WptStopDesktop();
}

// A TVFS directory without its backslash, chosen in the dialog or stored by
// an earlier run, is the directory of that name from the root: the record
// takes the backslash, is registered and linked, and comes back after a
// restart, where it can still go to the shredder.
TEST_F(Links, ADirectoryWithoutBackslashIsTakenFromTheRoot) {
  program.StoreLinks({StoredLink('T', "OLD", "E:\\DATA", CD1)});
  Start();
  std::vector<PCNRITEM> records = Program::Records(page);
  ASSERT_EQ(records.size(), 1u) << "the stored link is shown";
  EXPECT_STREQ(records[0]->szTVFSDir, "\\OLD");
  EXPECT_EQ(LinkEntries(records[0]), 1u);
  PCNRITEM r = Drop("E:\\DATA");
  PmtProcessMessages();
  PmtOnNextModal([](HWND dlg) {
    PmtType(WinWindowFromID(dlg, 402), "MUSIC");
    PmtClick(WinWindowFromID(dlg, DID_OK));
  });
  ASSERT_TRUE(PmtCnrDoubleClick(cnr, 1));
  PmtProcessMessages();
  EXPECT_STREQ(r->szTVFSDir, "\\MUSIC");
  EXPECT_EQ(LinkEntries(r), 1u);
  EXPECT_TRUE(PmtWaitUntil([&] { return Row(0, 0) == "*" && Row(1, 0) == "*"; }, 15000));
  EXPECT_TRUE(fs::exists(world.TvfsRoot('T') / "OLD" / "CD1.txt"));
  EXPECT_TRUE(fs::exists(world.TvfsRoot('T') / "MUSIC" / "CD1.txt"));
  program.Close();
  std::vector<INI_ITEM> saved = program.SavedLinks();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_STREQ(saved[0].szTVFSDir, "\\OLD");
  EXPECT_STREQ(saved[1].szTVFSDir, "\\MUSIC");
  Start();
  ASSERT_EQ(Program::Records(page).size(), 2u);
  EXPECT_TRUE(PmtWaitUntil([&] { return Row(1, 0) == "*"; }, 15000));
  ASSERT_TRUE(WptStartDesktop());
  POINTL at;
  ASSERT_TRUE(PmtCnrRowPoint(cnr, 1, &at));
  LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  EXPECT_TRUE(DrgtDrag(DrgtPoint{true, static_cast<int>(at.x), static_cast<int>(cyScreen - 1 - at.y)},
                       {WptShredder()}, DRGT_NONE));
  PmtProcessMessages();
  WptStopDesktop();
  ASSERT_EQ(Program::Records(page).size(), 1u);
  EXPECT_STREQ(Program::Records(page)[0]->szTVFSDir, "\\OLD");
  EXPECT_FALSE(fs::exists(world.TvfsRoot('T') / "MUSIC" / "CD1.txt"));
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
  ASSERT_TRUE(WptStartDesktop());
  POINTL at;
  ASSERT_TRUE(PmtCnrRowPoint(cnr, 0, &at));
  LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  world.TakeLog();
  EXPECT_TRUE(DrgtDrag(DrgtPoint{true, static_cast<int>(at.x), static_cast<int>(cyScreen - 1 - at.y)},
                       {WptShredder()}, DRGT_NONE));
  PmtProcessMessages();
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [T:\\cd] [E:\\DATA]"}));
  EXPECT_TRUE(Program::Records(page).empty());
  EXPECT_EQ(pLinkDirs->ArrCount, 0u);
  EXPECT_TRUE(!fs::exists(world.TvfsRoot('T') / "cd") || fs::is_empty(world.TvfsRoot('T') / "cd"));
  WptStopDesktop();
  program.Close();
  EXPECT_TRUE(program.SavedLinks().empty());
}

}  // namespace
