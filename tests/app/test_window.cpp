// The main window with the real program and tools, offscreen: the
// notebook's pages and their layout, the Setup page mounting and
// unmounting, the Remote List, and the links of the last run coming back.
#include <cstdio>

#include "program.h"

namespace {

// This is the number behind the serial text "1234ABCD" that SetUp gives the medium, so a stored
// link carrying it matches once CD1 is in a drive. No medium made in these tests has the
// 0x0BADF00D used further down.
const ULONG CD1 = 0x1234ABCD;

// Every test gets its own world and program. Stored drives, links and earlier mounts have to be
// arranged before program.Start(), because the tests expect the pages and lines to reflect them
// right after it. Many checks read the program's own globals, such as pNotebook, drv2pg,
// tvfsDrive, pLinkDirs and pIniAside, so they make sense only once Start has run.
class Window : public ::testing::Test {
 protected:
  // Declared ahead of program, which is built from it. Members are constructed in this order and
  // destroyed in reverse, so the program goes before its world does.
  World world;
  Program program{world};

  void SetUp() override {
    // Only C: is a drive of the map: every other letter is free for TVFS.
    world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nE: removable sim\n");
    // The medium is only made here, not put into a drive. A test that needs it in E: calls
    // world.Insert('E', "CD1") itself.
    world.MakeMedium("CD1", "1234ABCD");
  }
  // Reads the line as it stands at the time of the call. To show that an action left it alone,
  // keep the text from before and compare.
  std::string LineText(char drive) { return PmtItemText(Program::SetupItem(202), Program::Line(drive)); }
  // Builds the text a Setup line should have. The file system is padded and cut to 8 characters,
  // the state padded to 7 and the cache size right-aligned in 3, so a mounted T: with cache 32
  // ends in "mounted \xFA  32". The space after \xFA also ends the hex escape, which would
  // otherwise take in any hex digit that followed.
  static std::string Line(char drive, const char *fs, bool mounted, int cache) {
    char line[64];
    snprintf(line, sizeof line, "%c: - %-8.8s \xFA %-7s \xFA %3d", drive, fs, mounted ? "mounted" : "", cache);
    return line;
  }
  // The value starts at -1, so a query that writes nothing shows up as a mismatch and not as a
  // believable 0. SPBQ_DONOTUPDATE leaves the field's text as it is while it is being read.
  static LONG Spin() {
    LONG v = -1;
    WinSendMsg(Program::SetupItem(206), SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return v;
  }
  // Lists the drive pages in array order. The three fixed pages are not in pNotebook, so with five
  // tabs this gives two letters.
  static std::vector<char> PageDrives() {
    std::vector<char> v;
    for (ULONG i = 0; i < pNotebook->ArrCount; i++)
      v.push_back(static_cast<char>(reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, i))->drive));
    return v;
  }
  // Takes a copy of the page number of each letter, index 0 being A:, so that the whole table can
  // be compared before and after a deletion.
  std::vector<LONG> Numbers() {
    std::vector<LONG> v;
    for (ULONG i = 0; i < DRIVES; i++) v.push_back(drv2pg[i].nr);
    return v;
  }
};

TEST_F(Window, PagesInOrderAndTheDriveOfTheTopPage) {
  // The pair after the letter is the mounted flag and the cache size. G: gets its page from this
  // stored entry, while H: gets one because it is already mounted when the program starts.
  program.StoreDrives({{'G', {1, 0}}});
  ASSERT_EQ(world.Tool("tvmount H:"), 0);  // a TVFS drive mounted before the start
  program.Start();
  EXPECT_EQ(PmtNotebookTabTexts(hwndNotebook),
            (std::vector<std::string>{"Remote List", "Setup", "Info", "Drive G: [TVFS]", "Drive H: [TVFS]"}));
  std::vector<ULONG> ids = Program::PageIds();
  ASSERT_EQ(ids.size(), 5u);
  const char expected[] = {0, 0, 0, 'G', 'H'};
  for (size_t n = 0; n < ids.size(); n++) {
    Program::TurnTo(ids[n]);
    // GetDriveFromPage gives the letter itself, not an index, and 0 while one of the three fixed
    // pages is on top.
    EXPECT_EQ(GetDriveFromPage(), static_cast<ULONG>(static_cast<UCHAR>(expected[n]))) << n;
  }
  // Numbers count drive pages only, from 0, so G: is 0 although its tab is the fourth.
  EXPECT_EQ(drv2pg['G' - 'A'].nr, 0);
  EXPECT_EQ(drv2pg['H' - 'A'].nr, 1);
  EXPECT_TRUE(PmtIsShown(hwndNotebook));
}

TEST_F(Window, StartupPagesThenAMountedPageGoesLastAndDeletingRenumbers) {
  // Replaces the map from SetUp. Without its E: line the letter E is free and can hold a TVFS
  // drive.
  world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\n");
  // G: is stored ahead of E:, yet the pages must come out by letter.
  program.StoreDrives({{'G', {1, 0}}, {'E', {1, 0}}});
  program.Start();
  EXPECT_EQ(PageDrives(), (std::vector<char>{'E', 'G'}));
  EXPECT_EQ(drv2pg['E' - 'A'].nr, 0);
  EXPECT_EQ(drv2pg['G' - 'A'].nr, 1);
  // F: sorts between E: and G:, so a page that ends up last shows that pages mounted while running
  // are appended, not sorted in.
  program.Select('F');
  program.Press(203);
  EXPECT_EQ(PageDrives(), (std::vector<char>{'E', 'G', 'F'}));
  EXPECT_EQ(drv2pg['F' - 'A'].nr, 2);
  EXPECT_EQ(PmtNotebookTabTexts(hwndNotebook).back(), "Drive F: [TVFS]");

  std::vector<LONG> before = Numbers();
  // -1 is the number of a drive that has no page, so passing it on must not remove or renumber
  // anything.
  DeleteNotebookPage(hwndClient, -1);
  EXPECT_EQ(Numbers(), before) << "-1 changes nothing";
  EXPECT_EQ(pNotebook->ArrCount, 3u);

  DeleteNotebookPage(hwndClient, 0);
  // E:'s own entry is set by hand, which leaves the comparison to judge how the others move: G:
  // goes from 1 to 0 and F: from 2 to 1.
  drv2pg['E' - 'A'].nr = -1;
  std::vector<LONG> after(DRIVES, -1);
  after[0] = after[1] = 0;  // A: and B: are never touched
  after['G' - 'A'] = 0;
  after['F' - 'A'] = 1;
  EXPECT_EQ(Numbers(), after);
  EXPECT_EQ(PageDrives(), (std::vector<char>{'G', 'F'}));
  EXPECT_EQ(PmtNotebookTabTexts(hwndNotebook),
            (std::vector<std::string>{"Remote List", "Setup", "Info", "Drive G: [TVFS]", "Drive F: [TVFS]"}));
}

TEST_F(Window, StatusLineShowsTheSerialWithoutLeadingZeros) {
  ASSERT_EQ(world.Tool("tvmount T:"), 0);
  program.Start();
  // Takes the drive's index, not its letter: T: is 19.
  ULONG serial = GetSerialNumber('T' - 'A');
  char expected[64];
  snprintf(expected, sizeof expected, "Filesystem: TVFS; Drive-Nr: %X", serial);
  // Pages 0 to 2 are the fixed ones, so 3 is the first drive page. at() throws if it is missing,
  // where [] would read past the end.
  Program::TurnTo(Program::PageIds().at(3));
  EXPECT_EQ(PmtNotebookStatusText(hwndNotebook), expected);
}

TEST_F(Window, SplitBarsAtAThirdAndAQuarterOfThePageWidth) {
  program.StoreDrives({{'T', {1, 0}}});
  program.Start();
  // BKM_CALCPAGERECT with TRUE turns the rectangle of the whole notebook into that of a page, in
  // place, so the result is the width left for page content.
  auto pageWidth = [] {
    RECTL rcl;
    WinQueryWindowRect(hwndNotebook, &rcl);
    WinSendMsg(hwndNotebook, BKM_CALCPAGERECT, MPFROMP(&rcl), MPFROMLONG(TRUE));
    return rcl.xRight - rcl.xLeft;
  };
  TVFS_Size(hwndClient, MPFROM2SHORT(600, 400));
  // The notebook takes a fixed share of the width around its page. Measuring it at 600 tells how
  // wide the client must be for a page of exactly 300, which makes the expected bars 300 / 3 = 100
  // and 300 / 4 = 75.
  LONG border = 600 - pageWidth();
  TVFS_Size(hwndClient, MPFROM2SHORT(300 + border, 400));
  PmtProcessMessages();
  // Stops here if the border changed with the size, since the two expected positions hold for a
  // page of 300 only.
  ASSERT_EQ(pageWidth(), 300);
  std::vector<ULONG> ids = Program::PageIds();
  for (HWND page : {program.PageOf('T'), hwndScreen}) {
    Program::TurnTo(page == hwndScreen ? ids[0] : ids[3]);
    CNRINFO ci{};
    WinSendMsg(Program::Cnr(page), CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMLONG(sizeof ci));
    // The first check reads the position the container was given, the second where the bar really
    // stands. The Remote List uses the quarter, a drive page the third.
    EXPECT_EQ(ci.xVertSplitbar, page == hwndScreen ? 75 : 100);
    EXPECT_EQ(PmtCnrSplitPos(Program::Cnr(page)), page == hwndScreen ? 75 : 100);
  }
}

TEST_F(Window, TabDimensionsFromTheFontBelowVersion40) {
  // Static because the window procedure below must be a plain function pointer: its lambda can
  // capture nothing, so it reaches the list and the former procedure through static storage.
  static std::vector<std::pair<MPARAM, MPARAM>> sent;
  static PFNWP pfnNotebook;
  struct Case { const char *version; bool tabbed; } cases[] = {{"39", false}, {"40", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    // Set before Start, so that each pass creates its notebook under the version being tested.
    setenv("ZARVEL_OS2_VERSION", c.version, 1);
    program.Start();
    ULONG style = WinQueryWindowULong(hwndNotebook, QWL_STYLE);
    EXPECT_EQ((style & BKS_TABBEDDIALOG) != 0, c.tabbed);
    // The two expected low words differ in the bit 0x0800 alone, so no other style bit there may
    // depend on the version.
    EXPECT_EQ(style & 0xFFFF, c.tabbed ? 0x8C11u : 0x8411u);
    // The list outlives a pass, so it is emptied before the notebook is hooked. Hooking after
    // Start means that only messages caused by the resize below are recorded.
    sent.clear();
    pfnNotebook = WinSubclassWindow(hwndNotebook, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
      if (m == BKM_SETDIMENSIONS) sent.emplace_back(a, b);
      return pfnNotebook(h, m, a, b);
    });
    TVFS_Size(hwndClient, MPFROM2SHORT(700, 450));
    if (c.tabbed) {
      EXPECT_TRUE(sent.empty());
    } else {
      HPS hps = WinGetPS(hwndNotebook);
      FONTMETRICS fm{};
      GpiQueryFontMetrics(hps, sizeof fm, &fm);
      // 15 is the length of "Drive Q: [TVFS]", the form each drive tab has.
      ULONG dx = GpiQueryStringLength(hps, 15, "Drive Q: [TVFS]");
      WinReleasePS(hps);
      // The height is one and a half lines in whole numbers: a line of 15 gives 15 + 7 = 22.
      MPARAM dims = MPFROM2SHORT(dx, fm.lMaxBaselineExt + fm.lMaxBaselineExt / 2);
      EXPECT_GT(dx, 0u);
      // Exactly two messages are expected, major tabs before minor ones, both with the same
      // dimensions.
      EXPECT_EQ(sent, (std::vector<std::pair<MPARAM, MPARAM>>{{dims, MPFROMSHORT(BKA_MAJORTAB)},
                                                              {dims, MPFROMSHORT(BKA_MINORTAB)}}));
    }
    // Ends this run inside the loop, so that the next pass starts the program anew under the other
    // version.
    program.Close();
  }
  unsetenv("ZARVEL_OS2_VERSION");
}

TEST_F(Window, StringLengthIsAQuarterMoreThanTheTextBox) {
  program.Start();
  HPS hps = WinGetPS(hwndNotebook);
  // Texts of growing width, wide and narrow letters mixed, until one ends
  // at x = 101.
  bool found101 = false;
  std::string seen;
  for (int wide = 0; wide < 36 && !found101; wide++) {
    for (int narrow = 0; narrow < 30 && !found101; narrow++) {
      // Three steps of wide swap n letters for one W: wide 7 and narrow 4 give "WWniiii". This
      // yields many close widths, so that one of them may hit 101.
      std::string text = std::string(static_cast<size_t>(wide / 3), 'W') +
                         std::string(static_cast<size_t>(wide % 3), 'n') + std::string(static_cast<size_t>(narrow), 'i');
      // Only the very first round, with wide and narrow both 0, makes an empty text.
      if (text.empty()) continue;
      POINTL aptl[TXTBOX_COUNT];
      ASSERT_TRUE(GpiQueryTextBox(hps, static_cast<LONG>(text.size()), text.c_str(), TXTBOX_COUNT, aptl));
      // The concatenation point is where a following text would begin, so its x is the advance
      // width and not the extent of the ink.
      LONG w = aptl[TXTBOX_CONCAT].x;
      seen += std::to_string(w) + " ";
      ULONG length = GpiQueryStringLength(hps, static_cast<LONG>(text.size()), text.c_str());
      EXPECT_EQ(length, static_cast<ULONG>(w + w / 4)) << text;
      // 101 is no multiple of 4, so it shows that the quarter is rounded down: 101 / 4 = 25, and
      // 101 + 25 = 126, not 127.
      if (w == 101) {
        found101 = true;
        EXPECT_EQ(length, 126u);
      }
    }
  }
  WinReleasePS(hps);
  EXPECT_TRUE(found101) << "no text of the sample ends at 101: " << seen;
  EXPECT_EQ(GpiQueryStringLength(NULLHANDLE, 5, "Drive"), 0u) << "a failed query";
}

TEST_F(Window, SetupLinesAndButtonsFollowTheSelectedDrive) {
  program.StoreDrives({{'T', {1, 32}}, {'G', {0, 17}}});
  program.Start();
  HWND list = Program::SetupItem(202);
  EXPECT_EQ(PmtItemCount(list), 24);
  EXPECT_EQ(PmtItemText(list, 0).substr(0, 3), "C: ");
  EXPECT_EQ(PmtItemText(list, 23).substr(0, 3), "Z: ");
  // Nothing is selected yet, so neither mounting nor unmounting is on offer.
  EXPECT_FALSE(Program::Enabled(203));
  EXPECT_FALSE(Program::Enabled(204));
  EXPECT_EQ(LineText('T'), Line('T', "TVFS", true, 32));
  EXPECT_EQ(LineText('G'), Line('G', "", false, 0));
  EXPECT_EQ(PmtItemText(list, 2), Line('E', "CDFS", false, 0));

  // Button 203 mounts and 204 unmounts. At most one is enabled: mounting for a free letter,
  // unmounting for a TVFS drive, neither for a letter another file system holds.
  struct Case { char drive; bool mount, unmount; LONG spin; } cases[] = {
      {'G', true, false, 0},   // free letter: its stored cache is dropped at start
      {'T', false, true, 32},  // a TVFS drive
      {'E', false, false, 0},  // another file system
      {'C', false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.drive);
    program.Select(c.drive);
    EXPECT_EQ(Program::Enabled(203), c.mount);
    EXPECT_EQ(Program::Enabled(204), c.unmount);
    EXPECT_EQ(Spin(), c.spin);
  }
}

TEST_F(Window, MountWithTheSpinAt64) {
  program.Start();
  program.Select('G');
  ASSERT_TRUE(PmtType(Program::SetupItem(206), "64"));
  // Empties the log of what the start ran, so that the check after the press sees that press
  // alone.
  world.TakeLog();
  program.Press(203);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvmount [G:] [-c]"});
  EXPECT_TRUE(fs::is_directory(world.TvfsRoot('G')));
  EXPECT_EQ(LineText('G'), Line('G', "TVFS", true, 64));
  EXPECT_TRUE(tvfsDrive['G' - 'A'].td.bmounted);
  EXPECT_EQ(tvfsDrive['G' - 'A'].td.ulCachesize, 64u);
  EXPECT_EQ(PmtNotebookTabTexts(hwndNotebook).back(), "Drive G: [TVFS]");
  EXPECT_FALSE(Program::Enabled(203));
  EXPECT_TRUE(Program::Enabled(204));
  program.Close();
  TDRIVE stored{};
  HINI hini = PrfOpenProfile(NULLHANDLE, (world.home / "ZARVEL.INI").c_str());
  ULONG cb = sizeof stored;
  // The key is the drive's index in decimal, "6" for G:. cb goes in as the size of the buffer, so
  // it must be set before the call.
  PrfQueryProfileData(hini, "TVFS-Drives", std::to_string('G' - 'A').c_str(), &stored, &cb);
  PrfCloseProfile(hini);
  EXPECT_EQ(stored.bmounted, ULONG(TRUE));
  EXPECT_EQ(stored.ulCachesize, 64u);
}

TEST_F(Window, FailedMountAndUnmountLeaveLineAndPagesAndSaySo) {
  // T: is truly mounted, for the second half, where unmounting it fails.
  ASSERT_EQ(world.Tool("tvmount T:"), 0);
  program.Start();
  std::string lineG = LineText('G'), lineT = LineText('T');

  // Each arrange step runs only when its case is reached. The second first lifts the failure code
  // of the first, then hides the tool and narrows PATH to the wrappers' directory, so that no
  // other tvmount can be found.
  struct Case { const char *what; std::function<void()> arrange; const char *status; } cases[] = {
      {"tool fails", [&] { world.FailTool("tvmount", 5); }, "TVMOUNT.EXE ended with code 5: drive G: not mounted"},
      {"tool missing", [&] {
         world.FailTool("tvmount", 0);
         fs::rename(world.wrappers / "tvmount", world.wrappers / "tvmount.off");
         setenv("PATH", world.wrappers.c_str(), 1);
       },
       "TVMOUNT.EXE could not be started: drive G: not mounted"},
  };
  // Copied into a string before the loop, because a case changes PATH and the pointer from getenv
  // need not stay valid after that.
  std::string path = getenv("PATH");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    program.Select('G');
    PmtType(Program::SetupItem(206), "12");
    program.Press(203);
    EXPECT_EQ(LineText('G'), lineG);
    // The single page is that of T:, so the failed mount has added none for G:.
    EXPECT_EQ(pNotebook->ArrCount, 1u);
    EXPECT_EQ(drv2pg['G' - 'A'].nr, -1);
    EXPECT_TRUE(Program::Enabled(203));
    EXPECT_FALSE(Program::Enabled(204));
    EXPECT_FALSE(tvfsDrive['G' - 'A'].td.bmounted);
    EXPECT_EQ(tvfsDrive['G' - 'A'].td.ulCachesize, 12u) << "the spin value is kept";
    EXPECT_EQ(PmtNotebookStatusText(hwndNotebook), c.status);
  }
  setenv("PATH", path.c_str(), 1);

  // From here the unmount fails. The line, the page, the buttons and the stored flag must all go
  // on showing T: as mounted.
  world.FailTool("tvumount", 7);
  program.Select('T');
  program.Press(204);
  EXPECT_EQ(LineText('T'), lineT);
  EXPECT_EQ(PageDrives(), std::vector<char>{'T'});
  EXPECT_FALSE(Program::Enabled(203));
  EXPECT_TRUE(Program::Enabled(204));
  EXPECT_TRUE(tvfsDrive['T' - 'A'].td.bmounted);
  EXPECT_EQ(PmtNotebookStatusText(hwndNotebook), "TVUMOUNT.EXE ended with code 7: drive T: not unmounted");
  world.FailTool("tvumount", 0);
}

TEST_F(Window, RemoteListHasTitleHeadingsAndNoRows) {
  program.Start();
  HWND cnr = Program::Cnr(hwndScreen);
  EXPECT_EQ(PmtCnrTitle(cnr), "Overview of Actions (under construction)");
  EXPECT_EQ(PmtCnrHeadings(cnr, PMTPANE_LEFT), (std::vector<std::string>{"Process-ID", "User-ID"}));
  EXPECT_EQ(PmtCnrHeadings(cnr, PMTPANE_RIGHT), (std::vector<std::string>{"Link-Name", "TVFS-Name"}));
  EXPECT_TRUE(PmtCnrRows(cnr, PMTPANE_LEFT).empty());
  EXPECT_TRUE(PmtCnrRows(cnr, PMTPANE_RIGHT).empty());
}

TEST_F(Window, DrivePageShowsNineColumnsSplitAfterTheTVFSDirectory) {
  program.StoreDrives({{'T', {1, 0}}});
  // The serial has leading zeros, and the page must show it as A1B2C3.
  program.StoreLinks({StoredLink('T', "\\CD", "E:\\DATA", 0x00A1B2C3, "-r ", "Disc")});
  program.Start();
  HWND cnr = Program::Cnr(program.PageOf('T'));
  Program::TurnTo(Program::PageIds().at(3));
  EXPECT_EQ(PmtCnrTitle(cnr), "Overview of Links");
  EXPECT_EQ(PmtCnrHeadings(cnr, PMTPANE_LEFT), (std::vector<std::string>{"Active", "TVFS-Directory"}));
  EXPECT_EQ(PmtCnrHeadings(cnr, PMTPANE_RIGHT),
            (std::vector<std::string>{"Link-Directory", "Medianame", "Medianumber", "TVFS Params", "TVFS Error",
                                      "date of creation", "time of creation"}));
  auto left = PmtCnrRows(cnr, PMTPANE_LEFT);
  auto right = PmtCnrRows(cnr, PMTPANE_RIGHT);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(left[0], (std::vector<std::string>{" ", "\\CD"}));
  // This must stop the test when it fails, because begin() + 5 on a shorter row would run past its
  // end. The date and time columns are left out of the comparison, as they vary from run to run.
  ASSERT_GE(right[0].size(), 5u);
  EXPECT_EQ(std::vector<std::string>(right[0].begin(), right[0].begin() + 5),
            (std::vector<std::string>{"E:\\DATA", "Disc", "A1B2C3", "-r ", "0"}));
}

// ---- the links of the last run ------------------------------------------------

TEST_F(Window, StoredLinksComeBackInOrderOnTheirPagesAndAreLinked) {
  world.Insert('E', "CD1");
  program.StoreDrives({{'T', {1, 0}}, {'U', {1, 0}}, {'V', {1, 0}}});
  // T: and V: alternate here, so the checks show that links are sorted onto their pages while the
  // order within a drive stays. U: has a page but no link.
  std::vector<INI_ITEM> links = {
      StoredLink('T', "\\a", "E:\\DATA", CD1, "-r "),   StoredLink('V', "\\x", "E:\\DATA", CD1),
      StoredLink('T', "\\b", "E:\\", CD1),              StoredLink('V', "", "E:\\DATA", CD1),
      StoredLink('V', "\\z", "E:\\DATA", 0x0BADF00D),
  };
  links[0].tlp.read = TRUE;
  links[0].tlp.linkpos = 7;
  program.StoreLinks(links);
  // Taken before Start, so that no link can have been loaded earlier than this.
  DATETIME before{};
  DosGetDateTime(&before);
  program.Start();

  EXPECT_EQ(Program::LinkDirs(program.PageOf('T')), (std::vector<std::string>{"E:\\DATA", "E:\\"}));
  EXPECT_TRUE(Program::Records(program.PageOf('U')).empty());
  std::vector<PCNRITEM> v = Program::Records(program.PageOf('V'));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_STREQ(v[0]->szTVFSDir, "\\x");
  EXPECT_STREQ(v[1]->szTVFSDir, "");
  EXPECT_STREQ(v[2]->szTVFSDir, "\\z");
  PCNRITEM first = Program::Records(program.PageOf('T'))[0];
  EXPECT_EQ(first->tlp.read, ULONG(TRUE));
  EXPECT_EQ(first->tlp.linkpos, 7u);
  EXPECT_STREQ(first->szParam, "-r ");
  EXPECT_EQ(first->drive, ULONG('T'));
  // The two drive fields count differently: drive holds the letter itself, ldrive an index from
  // A:, here 4 for E:.
  EXPECT_EQ(first->ldrive, ULONG('E' - 'A'));

  // Registered as the page shows them, the one without a TVFS directory not.
  EXPECT_EQ(pLinkDirs->ArrCount, 4u);

  // A loaded link shows the moment it was loaded.
  EXPECT_EQ(first->useDate.year, before.year);
  EXPECT_EQ(first->useDate.day, before.day);
  // Both times become seconds of the day, so 10:00:05 is 36005, and can be compared as plain
  // numbers.
  LONG loaded = first->useTime.hours * 3600 + first->useTime.minutes * 60 + first->useTime.seconds;
  LONG started = before.hours * 3600 + before.minutes * 60 + before.seconds;
  EXPECT_GE(loaded, started);
  EXPECT_LE(loaded, started + 60);

  // The monitor's first tick links what is present; the link of the medium
  // that is not in stays unmade.
  PCNRITEM absent = v[2];
  // Done once each record is created, leaving out the one whose medium is absent and the one
  // without a TVFS directory, as neither gets linked.
  ASSERT_TRUE(PmtWaitUntil([&] {
    WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);  // the monitor's repaints are served meanwhile
    bool done = true;
    for (char d : {'T', 'V'})
      for (PCNRITEM r : Program::Records(program.PageOf(d)))
        if (r != absent && r->szTVFSDir[0] && !r->bCreated) done = false;
    // Released on every poll. The loop only clears a flag and does not return early, since a mutex
    // still held would keep the monitor from making the links waited for.
    DosReleaseMutexSem(hmtx);
    return done;
  }, 20000));
  EXPECT_TRUE(fs::is_symlink(world.TvfsRoot('T') / "a" / "CD1.txt"));
  EXPECT_TRUE(fs::is_symlink(world.TvfsRoot('V') / "x" / "CD1.txt"));
  EXPECT_FALSE(absent->bCreated);
  EXPECT_STREQ(absent->szActive, " ");
  EXPECT_STREQ(first->szActive, "*");

  program.Close();
  std::vector<INI_ITEM> saved = program.SavedLinks();
  ASSERT_EQ(saved.size(), 5u);
  // Links are saved page by page, so both of T: come before the three of V:, although they were
  // stored mixed.
  const char *order[] = {"\\a", "\\b", "\\x", "", "\\z"};
  for (size_t n = 0; n < 5; n++) EXPECT_STREQ(saved[n].szTVFSDir, order[n]) << n;
  EXPECT_EQ(saved[0].tlp.linkpos, 7u);
}

// C: and Z:, the first and the last letter a TVFS drive may have, come back
// with their stored links on pages of their own.
TEST_F(Window, StoredLinksOfTheEdgeDrivesComeBackOnTheirPages) {
  world.WriteDriveMap("E: removable sim\n");  // C: is free for TVFS here
  program.StoreDrives({{'C', {1, 0}}, {'Z', {1, 0}}});
  // Z: is stored first, so each link has to find its page by letter and not by position.
  program.StoreLinks({StoredLink('Z', "\\z", "E:\\DATA", CD1), StoredLink('C', "\\c", "E:\\", CD1)});
  program.Start();
  EXPECT_EQ(PageDrives(), (std::vector<char>{'C', 'Z'}));
  ASSERT_NE(program.PageOf('C'), NULLHANDLE);
  ASSERT_NE(program.PageOf('Z'), NULLHANDLE);
  EXPECT_EQ(Program::LinkDirs(program.PageOf('C')), (std::vector<std::string>{"E:\\"}));
  EXPECT_EQ(Program::LinkDirs(program.PageOf('Z')), (std::vector<std::string>{"E:\\DATA"}));
  program.Close();
  EXPECT_EQ(program.SavedLinks().size(), 2u) << "none kept aside for want of a page";
}

TEST_F(Window, LinksWithoutAPageOrDamagedSurviveRestartsUnchanged) {
  program.StoreDrives({{'T', {1, 0}}});
  INI_ITEM overlong = StoredLink('T', "\\long", "E:\\DATA", CD1);
  // Fills the field to its last byte, so that no terminating zero is left in it.
  memset(overlong.szMediaName, 'M', sizeof overlong.szMediaName);
  std::vector<INI_ITEM> links = {
      StoredLink('T', "\\ok", "E:\\DATA", CD1),
      StoredLink('W', "\\nopage", "E:\\DATA", CD1),   // W: is not mounted
      StoredLink('B', "\\floppy", "E:\\DATA", CD1),   // outside C: to Z:
      StoredLink('T', "\\bad*dir", "E:\\DATA", CD1),  // invalid character
      StoredLink('T', "\\x", "", CD1),                // empty link directory
      overlong,                                       // field without terminator
  };
  links[1].pad[0] = 'p';  // bytes a reader ignores stay as they are
  program.StoreLinks(links);
  // The second run loads what the first one saved, so a link set aside has to survive being read
  // and written twice.
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    program.Start();
    EXPECT_EQ(Program::LinkDirs(program.PageOf('T')), std::vector<std::string>{"E:\\DATA"});
    EXPECT_EQ(pLinkDirs->ArrCount, 1u);
    program.Close();
    std::vector<INI_ITEM> saved = program.SavedLinks();
    ASSERT_EQ(saved.size(), links.size());
    EXPECT_STREQ(saved[0].szTVFSDir, "\\ok");
    // Compared byte by byte, padding included, from the second link on. The first was loaded onto
    // a page, so only its directory is checked.
    for (size_t n = 1; n < links.size(); n++)
      EXPECT_EQ(memcmp(&saved[n], &links[n], sizeof(INI_ITEM)), 0) << "link " << n << " changed";
  }
}

TEST_F(Window, ValuesOfAnotherSizeCountAsMissing) {
  program.StoreDrives({{'T', {1, 0}}});
  program.StoreLinks({StoredLink('T', "\\a", "E:\\A", CD1), StoredLink('T', "\\b", "E:\\B", CD1)});
  HINI hini = PrfOpenProfile(NULLHANDLE, (world.home / "ZARVEL.INI").c_str());
  INI_ITEM item = StoredLink('T', "\\c", "E:\\C", CD1);
  // Overwrites the first stored link with a record one byte short. Neither the old \a nor the new
  // \c may then appear, and the next entry must still load.
  PrfWriteProfileData(hini, "TVFS-Dirs", "0", &item, sizeof item - 1);
  PrfCloseProfile(hini);
  program.Start();
  EXPECT_EQ(Program::LinkDirs(program.PageOf('T')), std::vector<std::string>{"E:\\B"});
}

TEST_F(Window, UnmountingAPageKeepsItsLinksAsideAndMountingBringsThemBack) {
  world.Insert('E', "CD1");
  program.StoreDrives({{'T', {1, 0}}});
  // The third link has no TVFS directory, so it is never registered. That is why pLinkDirs counts
  // 2 and pIniAside 3 for the same page.
  program.StoreLinks({StoredLink('T', "\\a", "E:\\DATA", CD1), StoredLink('T', "\\b", "E:\\", CD1),
                      StoredLink('T', "", "E:\\DATA", CD1)});
  program.Start();
  // Waits until the monitor has made its links, so that their commands are in the log before it is
  // emptied and cannot mix with those of the unmount.
  ASSERT_TRUE(PmtWaitUntil([&] { return fs::is_symlink(world.TvfsRoot('T') / "b" / "DATA"); }, 20000));
  world.TakeLog();

  program.Select('T');
  program.Press(204);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvumount [T:] [-f]"}) << "the tool unlinks, nothing else";
  EXPECT_EQ(drv2pg['T' - 'A'].nr, -1);
  EXPECT_EQ(pNotebook->ArrCount, 0u);
  EXPECT_EQ(pLinkDirs->ArrCount, 0u) << "no registry entry outlives its record";
  EXPECT_EQ(pIniAside->ArrCount, 3u);
  EXPECT_EQ(LineText('T'), Line('T', "", false, 0));

  program.Press(203);
  HWND page = program.PageOf('T');
  ASSERT_NE(page, NULLHANDLE);
  // The order is the stored one, with the link without a directory still last.
  EXPECT_EQ(Program::LinkDirs(page), (std::vector<std::string>{"E:\\DATA", "E:\\", "E:\\DATA"}));
  EXPECT_EQ(pLinkDirs->ArrCount, 2u);
  EXPECT_EQ(pIniAside->ArrCount, 0u);
  // The monitor links them again at its next tick.
  DosPostEventSem(hsem);
  EXPECT_TRUE(PmtWaitUntil([&] { return fs::is_symlink(world.TvfsRoot('T') / "b" / "DATA"); }, 20000));

  // Unmounted at close: the links are kept all the same.
  program.Select('T');
  program.Press(204);
  program.Close();
  // These come from the list kept aside, as T: has no page at the time of closing.
  EXPECT_EQ(program.SavedLinks().size(), 3u);
}

// Two pages unmounted, one mounted again: only that drive's links come back;
// the other's wait for their own drive.
TEST_F(Window, MountingOneOfTwoUnmountedPagesBringsBackOnlyItsLinks) {
  program.StoreDrives({{'T', {1, 0}}, {'U', {1, 0}}});
  // U:'s link lies between the two of T:, so taking it out of the list kept aside must leave the
  // others whole and in order.
  program.StoreLinks({StoredLink('T', "\\a", "E:\\DATA", CD1), StoredLink('U', "\\u", "E:\\", CD1),
                      StoredLink('T', "\\b", "E:\\", CD1)});
  program.Start();
  for (char d : {'T', 'U'}) {
    program.Select(d);
    program.Press(204);
  }
  ASSERT_EQ(pIniAside->ArrCount, 3u);
  // asideAfter follows from the three links kept aside: mounting U: takes one and leaves 2, then
  // T: takes both of its own and leaves 0.
  struct Step {
    char mount;
    std::vector<std::string> links;
    ULONG asideAfter;
  } steps[] = {{'U', {"E:\\"}, 2}, {'T', {"E:\\DATA", "E:\\"}, 0}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.mount);
    program.Select(s.mount);
    program.Press(203);
    EXPECT_EQ(Program::LinkDirs(program.PageOf(s.mount)), s.links);
    EXPECT_EQ(pIniAside->ArrCount, s.asideAfter);
  }
  for (PCNRITEM r : Program::Records(program.PageOf('U'))) EXPECT_EQ(r->drive, ULONG('U'));
}

}  // namespace
