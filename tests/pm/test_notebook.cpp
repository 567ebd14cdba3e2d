// Notebooks: page ids and their order, deletion, the top page, page
// rectangles in both directions, page windows re-parented and sized, the
// BKN_PAGESELECTED notifications of each way of turning a page, tabs that
// do not fit, what the notebook shows, and bad handles and page ids.
#include <cstring>

#include "pm_fixture.h"
#include "pmtest_qt.h"

namespace pmtest {
namespace {

// Drives a notebook window through its BKM_ messages and checks the answers, the page windows and
// what the owner hears. Send carries each message; Insert and Query pack page styles, orders and
// reference ids into the two parameters, and Pages walks the resulting chain so a test can compare
// the whole order at once. Each test builds its own frame, client and notebook and destroys the
// frame at the end. Two style sets recur, one with tabs down the right side and one with tabs
// across the top, because the page margins differ between them. The compile-time checks here pin
// the numeric values of the flags the tests combine.
static_assert((BKS_BACKPAGESBR | BKS_MAJORTABRIGHT | BKS_SQUARETABS | BKS_SPIRALBIND | BKS_STATUSTEXTLEFT |
               BKS_TABTEXTCENTER) == 0x8411);
static_assert((0x8411 | BKS_TABBEDDIALOG) == 0x8C11);
// This is the second parameter of BKM_INSERTPAGE as Insert packs it: the page style in the low
// half, 0x0141, and the order in the high half, where BKA_LAST is 2.
static_assert(MAKEULONG(BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST) == 0x00020141);

constexpr ULONG kClassic = 0x8411;
constexpr ULONG kTabbed = 0x8C11;
constexpr USHORT kPageStyle = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;

using PmNotebook = PmTest;

ULONG Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) { return LONGFROMMR(WinSendMsg(hwnd, msg, mp1, mp2)); }

// Returns the id of the new page, or 0 when the notebook refuses. The reference page matters for
// BKA_NEXT and BKA_PREV; BKA_FIRST and BKA_LAST are sent with 0 there.
ULONG Insert(HWND nb, USHORT style, USHORT order, ULONG ref = 0) {
  return Send(nb, BKM_INSERTPAGE, MPFROMLONG(ref), MPFROM2SHORT(style, order));
}

// A kind of 0 accepts whatever page comes next in the order asked for; BKA_MAJOR or BKA_MINOR
// restricts the answer to pages with such a tab. 0 means that no page matches.
ULONG Query(HWND nb, USHORT order, ULONG ref = 0, USHORT kind = 0) {
  return Send(nb, BKM_QUERYPAGEID, MPFROMLONG(ref), MPFROM2SHORT(order, kind));
}

// Starts at BKA_FIRST and follows BKA_NEXT from each id until 0. The limit of 100 ends the walk if
// the chain ever loops, so a broken notebook gives a failed comparison and not a hanging test. A
// test with more than 100 pages would have to raise it.
std::vector<ULONG> Pages(HWND nb) {
  std::vector<ULONG> ids;
  for (ULONG id = Query(nb, BKA_FIRST); id != 0 && ids.size() < 100; id = Query(nb, BKA_NEXT, id)) ids.push_back(id);
  return ids;
}

// The client is parent and owner at once, so the WM_CONTROL messages arrive there. The window id
// 1001 is part of those messages and is repeated in the expected notifications of
// TurningAPageTellsTheOwner; change both together.
HWND Notebook(HWND client, ULONG style, LONG cx = 400, LONG cy = 300) {
  return WinCreateWindow(client, WC_NOTEBOOK, nullptr, style | WS_VISIBLE, 0, 0, cx, cy, client, HWND_TOP, 1001,
                         nullptr, nullptr);
}

// The rectangle is converted in place: the notebook's whole window goes in, and the page area
// comes out in the notebook's own coordinates. A page window's position can be compared with it
// once that window is a child of the notebook.
RECTL PageRect(HWND nb) {
  RECTL r;
  EXPECT_TRUE(WinQueryWindowRect(nb, &r));
  EXPECT_EQ(Send(nb, BKM_CALCPAGERECT, &r, MPFROMSHORT(TRUE)), ULONG(TRUE));
  return r;
}

// A page window as the program makes one: a dialog loaded from the resources.
HWND PageDialog(HWND owner, ULONG id = 100) { return WinLoadDlg(HWND_DESKTOP, owner, WinDefDlgProc, NULLHANDLE, id, nullptr); }

// Compares against the parent's coordinates, so the page has to be attached first. With sized
// false only the lower left corner counts, which is the rule for pages without BKA_AUTOPAGESIZE.
// The ASSERT leaves this helper only; the calling test goes on.
void ExpectPlacedOn(HWND page, const RECTL &r, bool sized = true) {
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(page, &swp));
  EXPECT_EQ(swp.x, r.xLeft);
  EXPECT_EQ(swp.y, r.yBottom);
  if (sized) {
    EXPECT_EQ(swp.cx, r.xRight - r.xLeft);
    EXPECT_EQ(swp.cy, r.yTop - r.yBottom);
  }
}

TEST_F(PmNotebook, PagesHaveIdsAndKeepTheOrderOfInsertion) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND nb = Notebook(client, kClassic);
  ASSERT_NE(nb, NULLHANDLE);
  // An empty notebook has no top page and no first page, and both queries say so with 0, the value
  // that can never be a page id.
  EXPECT_EQ(Query(nb, BKA_TOP), 0u);
  EXPECT_EQ(Query(nb, BKA_FIRST), 0u);
  ULONG a = Insert(nb, kPageStyle, BKA_LAST);
  ULONG b = Insert(nb, kPageStyle, BKA_LAST);
  // The order builds up as a; a b; c a b; then d goes behind a, giving c a d b, and e goes before
  // c, giving e c a d b. Page d is the only minor page and e has no tab at all, which the filtered
  // queries below rely on.
  ULONG c = Insert(nb, kPageStyle, BKA_FIRST);
  ULONG d = Insert(nb, BKA_MINOR, BKA_NEXT, a);
  ULONG e = Insert(nb, 0, BKA_PREV, c);
  for (ULONG id : {a, b, c, d, e}) EXPECT_NE(id, 0u);
  EXPECT_EQ(Pages(nb), (std::vector<ULONG>{e, c, a, d, b}));
  // Each row is a query and the id it should give. The first major page is c and not e, since e
  // was inserted with style 0, and the major page after a is b, since d between them is minor.
  struct Case {
    const char *what;
    USHORT order;
    ULONG ref;
    USHORT kind;
    ULONG id;
  } cases[] = {
      {"the first page inserted is on top", BKA_TOP, 0, 0, a},
      {"first", BKA_FIRST, 0, 0, e},
      {"last", BKA_LAST, 0, 0, b},
      {"next", BKA_NEXT, a, 0, d},
      {"previous", BKA_PREV, a, 0, c},
      {"nothing after the last", BKA_NEXT, b, 0, 0},
      {"nothing before the first", BKA_PREV, e, 0, 0},
      {"first major", BKA_FIRST, 0, BKA_MAJOR, c},
      {"next major skips the minor page", BKA_NEXT, a, BKA_MAJOR, b},
      {"last minor", BKA_LAST, 0, BKA_MINOR, d},
      {"next of an unknown page", BKA_NEXT, 0xDEAD, 0, 0},
      {"an unknown order", 0x4000, a, 0, 0},
  };
  for (const Case &k : cases) EXPECT_EQ(Query(nb, k.order, k.ref, k.kind), k.id) << k.what;
  // Three refused insertions: each must answer 0 and leave the chain alone, so the count
  // afterwards is still the five pages from above.
  EXPECT_EQ(Insert(nb, kPageStyle, BKA_NEXT, 0xDEAD), 0u) << "after an unknown page";
  EXPECT_EQ(Insert(nb, BKA_MAJOR | BKA_MINOR, BKA_LAST), 0u) << "major and minor at once";
  EXPECT_EQ(Insert(nb, kPageStyle, 0), 0u) << "no order";
  EXPECT_EQ(Pages(nb).size(), 5u);
  WinDestroyWindow(frame);
}

// BKA_TAB deletes a page together with the pages that belong to its tab, and the section ends at
// the next page whose tab is of equal or higher rank. The starting order is M1 m1a m1b M2 x M3 M4,
// where x has no tab.
TEST_F(PmNotebook, DeletingTakesThePageOrItsTabSection) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND nb = Notebook(client, kClassic);
  ULONG M1 = Insert(nb, BKA_MAJOR, BKA_LAST);
  ULONG m1a = Insert(nb, BKA_MINOR, BKA_LAST);
  ULONG m1b = Insert(nb, BKA_MINOR, BKA_LAST);
  ULONG M2 = Insert(nb, BKA_MAJOR, BKA_LAST);
  ULONG x = Insert(nb, 0, BKA_LAST);
  ULONG M3 = Insert(nb, kPageStyle, BKA_LAST);
  ULONG M4 = Insert(nb, kPageStyle, BKA_LAST);
  // The steps build on each other, so their order matters: left is what remains after this step
  // and all those before it. For example M2 takes x along and stops at M3, which leaves M1 m1b M3
  // M4. Refused deletions must change neither the pages nor the top page.
  struct Step {
    const char *what;
    ULONG id;
    USHORT how;
    ULONG answer;
    std::vector<ULONG> left;
    ULONG top;
  } steps[] = {
      {"a minor tab's section ends at the next minor tab", m1a, BKA_TAB, TRUE, {M1, m1b, M2, x, M3, M4}, M1},
      {"a major tab's section takes the pages without tab", M2, BKA_TAB, TRUE, {M1, m1b, M3, M4}, M1},
      {"a major tab followed by a major tab goes alone", M3, BKA_TAB, TRUE, {M1, m1b, M4}, M1},
      {"the top page: the page after it comes on top", M1, BKA_SINGLE, TRUE, {m1b, M4}, m1b},
      {"a page already deleted", M1, BKA_SINGLE, FALSE, {m1b, M4}, m1b},
      {"an unknown way", M4, 0x0100, FALSE, {m1b, M4}, m1b},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(Send(nb, BKM_DELETEPAGE, MPFROMLONG(s.id), MPFROMSHORT(s.how)), s.answer) << s.what;
    EXPECT_EQ(Pages(nb), s.left) << s.what;
    EXPECT_EQ(Query(nb, BKA_TOP), s.top) << s.what;
  }
  // The last page on top goes: the one before it comes on top.
  ASSERT_EQ(Send(nb, BKM_TURNTOPAGE, MPFROMLONG(M4)), ULONG(TRUE));
  // M4 has no successor, so the top falls back to m1b, its predecessor. The earlier step that
  // deleted M1 showed the other case, where the following page takes over.
  EXPECT_EQ(Send(nb, BKM_DELETEPAGE, MPFROMLONG(M4), MPFROMSHORT(BKA_TAB)), ULONG(TRUE));
  EXPECT_EQ(Pages(nb), (std::vector<ULONG>{m1b}));
  EXPECT_EQ(Query(nb, BKA_TOP), m1b);
  // With BKA_ALL the page id plays no part, so 0 is accepted here although it names no page.
  // Afterwards the notebook must answer like one that was never filled.
  EXPECT_EQ(Send(nb, BKM_DELETEPAGE, MPFROMLONG(0), MPFROMSHORT(BKA_ALL)), ULONG(TRUE));
  EXPECT_EQ(Pages(nb), std::vector<ULONG>{});
  EXPECT_EQ(Query(nb, BKA_TOP), 0u);
  WinDestroyWindow(frame);
}

TEST_F(PmNotebook, PageRectanglesConvertBothWays) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 600, 450);
  // The same checks run for both tab positions. Nothing here depends on the exact margins, only on
  // there being one on every side and on the page keeping more than half of the 400 by 300 window.
  for (ULONG style : {kClassic, kTabbed}) {
    HWND nb = Notebook(client, style);
    RECTL window{0, 0, 400, 300};
    RECTL page = PageRect(nb);
    EXPECT_GT(page.xLeft, window.xLeft) << std::hex << style;
    EXPECT_GT(page.yBottom, window.yBottom) << std::hex << style;
    EXPECT_LT(page.xRight, window.xRight) << std::hex << style;
    EXPECT_LT(page.yTop, window.yTop) << std::hex << style;
    EXPECT_GT(page.xRight - page.xLeft, 200) << std::hex << style;
    EXPECT_GT(page.yTop - page.yBottom, 150) << std::hex << style;
    // FALSE asks for the opposite direction: from the page rectangle back to the window that would
    // hold it. The result must be exactly 0, 0, 400, 300, so no pixel may be lost to rounding on
    // the way.
    RECTL back = page;
    ASSERT_EQ(Send(nb, BKM_CALCPAGERECT, &back, MPFROMSHORT(FALSE)), ULONG(TRUE));
    EXPECT_EQ(back.xLeft, 0);
    EXPECT_EQ(back.yBottom, 0);
    EXPECT_EQ(back.xRight, 400);
    EXPECT_EQ(back.yTop, 300);
    // Rectangles elsewhere convert by the same margins.
    RECTL moved{30, 20, 430, 320};
    ASSERT_EQ(Send(nb, BKM_CALCPAGERECT, &moved, MPFROMSHORT(TRUE)), ULONG(TRUE));
    // The input has the same 400 by 300 size, shifted by 30 and 20. Its page must therefore be the
    // first page shifted by the same amounts, which shows that the answer comes from the rectangle
    // passed in and not from the notebook's own window.
    EXPECT_EQ(moved.xLeft, page.xLeft + 30);
    EXPECT_EQ(moved.yBottom, page.yBottom + 20);
    EXPECT_EQ(moved.xRight, page.xRight + 30);
    EXPECT_EQ(moved.yTop, page.yTop + 20);
    // A rectangle too small for any page gives an empty page, never a negative one.
    RECTL tiny{0, 0, 10, 10};
    // 10 by 10 is less than the margins take away. The message still answers TRUE, and the edges
    // may meet but not cross, so callers can subtract them without getting a negative size.
    ASSERT_EQ(Send(nb, BKM_CALCPAGERECT, &tiny, MPFROMSHORT(TRUE)), ULONG(TRUE));
    EXPECT_GE(tiny.xRight, tiny.xLeft);
    EXPECT_GE(tiny.yTop, tiny.yBottom);
    // Destroyed within the loop so that the next style starts with a client that holds no other
    // notebook.
    WinDestroyWindow(nb);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmNotebook, TabDimensionsMoveThePageArea) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 600, 450);
  HWND nb = Notebook(client, kClassic);
  ULONG id = Insert(nb, kPageStyle, BKA_LAST);
  HWND dlg = PageDialog(client);
  ASSERT_EQ(Send(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(dlg)), ULONG(TRUE));
  ASSERT_EQ(Send(nb, BKM_SETDIMENSIONS, MPFROM2SHORT(60, 20), MPFROMSHORT(BKA_MAJORTAB)), ULONG(TRUE));
  RECTL narrow = PageRect(nb);
  ASSERT_EQ(Send(nb, BKM_SETDIMENSIONS, MPFROM2SHORT(150, 20), MPFROMSHORT(BKA_MAJORTAB)), ULONG(TRUE));
  RECTL wide = PageRect(nb);
  // The tabs stand on the right, so 150 instead of 60 units of width move the right edge of the
  // page left by 150 - 60 = 90. The height of the tabs stays 20 in both calls, and the top edge
  // must not move.
  EXPECT_EQ(narrow.xRight - wide.xRight, 90) << "wider tabs on the right leave a narrower page";
  EXPECT_EQ(wide.yTop, narrow.yTop);
  // The page window has to follow the new dimensions at once; no resize of the notebook comes
  // between the message and this check.
  ExpectPlacedOn(dlg, wide);
  EXPECT_EQ(Send(nb, BKM_SETDIMENSIONS, MPFROM2SHORT(20, 10), MPFROMSHORT(BKA_MINORTAB)), ULONG(TRUE));
  // 0x40 is not a tab selector this message takes, so it answers FALSE. The minor tab call above
  // it succeeds even though no minor page was inserted.
  EXPECT_EQ(Send(nb, BKM_SETDIMENSIONS, MPFROM2SHORT(20, 10), MPFROMSHORT(0x40)), ULONG(FALSE));

  HWND tabbed = Notebook(client, kTabbed);
  RECTL before = PageRect(tabbed);
  // With the tabs across the top it is their height that costs page area. Before is measured with
  // the default tab size, so 60 only has to be larger than that default for the comparison to
  // hold.
  ASSERT_EQ(Send(tabbed, BKM_SETDIMENSIONS, MPFROM2SHORT(80, 60), MPFROMSHORT(BKA_MAJORTAB)), ULONG(TRUE));
  RECTL after = PageRect(tabbed);
  EXPECT_LT(after.yTop, before.yTop) << "taller tabs across the top leave a lower page";
  EXPECT_EQ(after.xRight, before.xRight);
  WinDestroyWindow(frame);
}

TEST_F(PmNotebook, ThePageWindowBecomesAChildSizedToThePage) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 600, 450);
  HWND nb = Notebook(client, kTabbed);
  ULONG first = Insert(nb, kPageStyle, BKA_LAST);
  ULONG second = Insert(nb, kPageStyle, BKA_LAST);
  ULONG fixed = Insert(nb, BKA_MAJOR, BKA_LAST);  // no BKA_AUTOPAGESIZE
  HWND d1 = PageDialog(client), d2 = PageDialog(client), d3 = PageDialog(client, 500);
  ASSERT_NE(d3, NULLHANDLE);
  SWP size3;
  // Taken before the dialog is attached, because this is the size that the page without
  // BKA_AUTOPAGESIZE must still have afterwards.
  WinQueryWindowPos(d3, &size3);
  for (auto [id, dlg] : {std::pair{first, d1}, std::pair{second, d2}, std::pair{fixed, d3}})
    ASSERT_EQ(Send(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(dlg)), ULONG(TRUE));
  RECTL page = PageRect(nb);
  for (HWND d : {d1, d2, d3}) {
    // The dialogs were loaded with the desktop as parent; attaching them makes the notebook their
    // parent, although their owner stays the client's business.
    EXPECT_EQ(WinQueryWindow(d, QW_PARENT), nb);
    // d1 and d2 come from the same template and share an id, so the lookup can only show that the
    // notebook has a child with that id, not which of the two it found.
    EXPECT_EQ(WinWindowFromID(nb, WinQueryWindowUShort(d, QWS_ID)) != NULLHANDLE, true);
  }
  ExpectPlacedOn(d1, page);
  ExpectPlacedOn(d2, page);
  ExpectPlacedOn(d3, page, false);
  SWP swp;
  WinQueryWindowPos(d3, &swp);
  EXPECT_EQ(swp.cx, size3.cx) << "without BKA_AUTOPAGESIZE the window keeps its size";
  // Only the top page's window shows, and on the screen inside the notebook.
  EXPECT_TRUE(PmtIsShown(d1));
  // d2 has already been placed and sized above, yet it must stay hidden until its page is turned
  // to. Hiding is checked both on the screen and through the window's own visible state.
  EXPECT_FALSE(PmtIsShown(d2));
  EXPECT_FALSE(WinIsWindowVisible(d2));
  ASSERT_EQ(Send(nb, BKM_TURNTOPAGE, MPFROMLONG(second)), ULONG(TRUE));
  EXPECT_FALSE(PmtIsShown(d1));
  EXPECT_TRUE(PmtIsShown(d2));
  EXPECT_TRUE(PmtWidget(nb)->isAncestorOf(PmtWidget(d2)));
  // The notebook grows: the pages follow.
  ASSERT_TRUE(WinSetWindowPos(nb, HWND_TOP, 0, 0, 520, 400, SWP_SIZE));
  RECTL grown = PageRect(nb);
  // The margins are fixed, so 520 - 400 = 120 more width for the notebook is 120 more for the
  // page. The windows of hidden pages are resized as well, otherwise they would appear in the old
  // size on the next turn.
  EXPECT_EQ(grown.xRight - page.xRight, 120);
  ExpectPlacedOn(d1, grown);
  ExpectPlacedOn(d2, grown);
  ExpectPlacedOn(d3, grown, false);
  // A deleted page's window is hidden and stays the program's.
  ASSERT_EQ(Send(nb, BKM_DELETEPAGE, MPFROMLONG(second), MPFROMSHORT(BKA_TAB)), ULONG(TRUE));
  // Deleting a page gives up the window without destroying it. The page was on top, so the third
  // page follows and its dialog d3 becomes visible.
  EXPECT_TRUE(WinIsWindow(hab_, d2));
  EXPECT_FALSE(PmtIsShown(d2));
  EXPECT_TRUE(PmtIsShown(d3)) << "the next page came on top";
  // One window on two pages: it moves to the second.
  ASSERT_EQ(Send(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(first), MPFROMHWND(d3)), ULONG(TRUE));
  ASSERT_EQ(Send(nb, BKM_TURNTOPAGE, MPFROMLONG(first)), ULONG(TRUE));
  // The first page has BKA_AUTOPAGESIZE, so d3 now takes the full page size, which it did not do
  // on its former page. Its new place pushes d1 off the page, and d1 must no longer show.
  ExpectPlacedOn(d3, grown);
  EXPECT_TRUE(PmtIsShown(d3));
  EXPECT_FALSE(PmtIsShown(d1));
  WinDestroyWindow(frame);
  // d1 lost its page when d3 replaced it but was never destroyed by itself; destroying the frame
  // must still take it along.
  EXPECT_FALSE(WinIsWindow(hab_, d1)) << "page windows go with the notebook";
}

// Every way of turning a page tells the owner, with the page before and after.
TEST_F(PmNotebook, TurningAPageTellsTheOwner) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 600, 450);
  HWND nb = Notebook(client, kClassic);
  ULONG p[3];
  // Three pages, each with its own dialog, so that the last step can put the focus inside a page.
  // Turning starts from p[0], since the first page inserted is on top.
  for (ULONG &id : p) {
    id = Insert(nb, kPageStyle, BKA_LAST);
    Send(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(PageDialog(client)));
  }
  std::vector<std::pair<ULONG, ULONG>> turns;
  {
    // The hook is shared with the recording window procedure, so it is set under the record's
    // mutex. It refers to the local vector turns and has to be removed before that vector goes out
    // of scope.
    std::lock_guard lock(TheRecord().mutex);
    TheRecord().react = [&turns, nb](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
      if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == BKN_PAGESELECTED) {
        auto *psn = static_cast<PPAGESELECTNOTIFY>(mp2);
        EXPECT_EQ(psn->hwndBook, nb);
        // Asks the notebook from inside its own notification. An owner that queries BKA_TOP in its
        // handler must already see the new page, so the turn has to be complete before the message
        // is sent.
        EXPECT_EQ(Query(nb, BKA_TOP), psn->ulPageIdNew) << "the new page is on top when the owner hears of it";
        turns.push_back({psn->ulPageIdCur, psn->ulPageIdNew});
      }
      return std::nullopt;
    };
  }
  ClearRecord();
  // The steps run in sequence and each starts from the page the previous one left on top: 0, 1, 2,
  // 1, 2, then 0 and 1, then 2. An empty list means that the owner must hear nothing, as when the
  // page is already on top, is unknown, or has no successor.
  struct Step {
    const char *how;
    std::function<void()> act;
    std::vector<std::pair<ULONG, ULONG>> heard;
  } steps[] = {
      {"BKM_TURNTOPAGE", [&] { EXPECT_EQ(Send(nb, BKM_TURNTOPAGE, MPFROMLONG(p[1])), ULONG(TRUE)); }, {{p[0], p[1]}}},
      {"to the top page again", [&] { EXPECT_EQ(Send(nb, BKM_TURNTOPAGE, MPFROMLONG(p[1])), ULONG(TRUE)); }, {}},
      {"to an unknown page", [&] { EXPECT_EQ(Send(nb, BKM_TURNTOPAGE, MPFROMLONG(0xBAD)), ULONG(FALSE)); }, {}},
      {"a click on a tab", [&] { EXPECT_TRUE(PmtNotebookClickTab(nb, p[2])); }, {{p[1], p[2]}}},
      {"Alt+PgUp", [&] { EXPECT_TRUE(PmtNotebookTurnByKey(nb, false)); }, {{p[2], p[1]}}},
      {"the page button forward", [&] { EXPECT_TRUE(PmtNotebookClickPageButton(nb, true)); }, {{p[1], p[2]}}},
      {"the page button past the last page", [&] { EXPECT_TRUE(PmtNotebookClickPageButton(nb, true)); }, {}},
      {"Up on the focused tabs", [&] {
         // Clicking the first tab turns the page and also gives the notebook the focus, which the
         // key needs. The Down key then goes from p[0] to p[1], so this one step is heard twice.
         EXPECT_TRUE(PmtNotebookClickTab(nb, p[0]));
         EXPECT_TRUE(PmtHasFocus(nb));
         EXPECT_TRUE(PmtPressKey(nb, PMTKEY_DOWN));
       }, {{p[2], p[0]}, {p[0], p[1]}}},
      {"Alt+PgDn from inside the page", [&] {
         // Control 102 sits in the dialog of the top page. With the focus there, the key reaches
         // the page's control first and must still turn the notebook.
         WinSetFocus(HWND_DESKTOP, WinWindowFromID(WinQueryWindow(nb, QW_TOP), 102));
         EXPECT_TRUE(PmtNotebookTurnByKey(nb, true));
       }, {{p[1], p[2]}}},
  };
  for (const Step &s : steps) {
    turns.clear();
    ClearRecord();
    s.act();
    EXPECT_EQ(turns, s.heard) << s.how;
    // One WM_CONTROL per turn, with the notebook's id and the notification code in the first
    // parameter. The second is a pointer whose value cannot be predicted, so it matches anything
    // here; the page ids behind it were compared through turns.
    std::vector<Msg> expected(s.heard.size(), Msg{client, WM_CONTROL, S2(1001, BKN_PAGESELECTED), kAny});
    EXPECT_EQ(Notifications(client), expected) << s.how;
  }
  EXPECT_EQ(PmtNotebookTopPage(nb), p[2]);
  {
    std::lock_guard lock(TheRecord().mutex);
    // Removed before the frame is destroyed, so that neither the destruction nor a later test
    // calls a lambda with a dangling reference to turns.
    TheRecord().react = nullptr;
  }
  WinDestroyWindow(frame);
}

TEST_F(PmNotebook, TabsThatDoNotFitStayReachable) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 420, 320);
  for (ULONG style : {kClassic, kTabbed}) {
    HWND nb = Notebook(client, style, 400, 220);
    std::vector<ULONG> ids;
    for (int i = 0; i < 30; i++) {
      ids.push_back(Insert(nb, kPageStyle, BKA_LAST));
      char tab[32];
      // The letters start again after 26 tabs, so the last one, number 29 counted from 0, has 29 %
      // 26 = 3 and reads Drive D. That is the text expected at the end of the visible tabs further
      // down.
      snprintf(tab, sizeof tab, "Drive %c: [TVFS]", 'A' + (i % 26));
      Send(nb, BKM_SETTABTEXT, MPFROMLONG(ids.back()), tab);
    }
    // With true the helper lists the tabs in view, without it all tabs that exist. Fewer than 30
    // must fit, or the test would not reach the overflow at all; at least two must stay to be
    // usable.
    auto visible = PmtNotebookTabTexts(nb, true);
    EXPECT_LT(visible.size(), 30u) << std::hex << style;
    EXPECT_GE(visible.size(), 2u) << std::hex << style;
    EXPECT_EQ(PmtNotebookTabTexts(nb).size(), 30u);
    EXPECT_EQ(visible.front(), "Drive A: [TVFS]");
    // The last tab is not in view at this point, so the click has to bring it there first.
    // Afterwards the screen, the BKA_TOP query and the list of visible tabs must agree on it.
    ASSERT_TRUE(PmtNotebookClickTab(nb, ids.back())) << std::hex << style;
    EXPECT_EQ(PmtNotebookTopPage(nb), ids.back());
    EXPECT_EQ(Query(nb, BKA_TOP), ids.back());
    EXPECT_EQ(PmtNotebookTabTexts(nb, true).back(), "Drive D: [TVFS]");
    // And back to the first through the arrows.
    ASSERT_TRUE(PmtNotebookClickTab(nb, ids.front()));
    EXPECT_EQ(Query(nb, BKA_TOP), ids.front());
    EXPECT_EQ(PmtNotebookTabTexts(nb, true).front(), "Drive A: [TVFS]");
    WinDestroyWindow(nb);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmNotebook, ShowsTabTextsAndTheStatusLineOfTheTopPage) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 600, 450);
  HWND nb = Notebook(client, kTabbed);
  ULONG setup = Insert(nb, kPageStyle, BKA_LAST);
  ULONG drive = Insert(nb, kPageStyle, BKA_LAST);
  ULONG quiet = Insert(nb, BKA_MAJOR, BKA_LAST);  // no status line
  // Without BKA_MAJOR or BKA_MINOR the page gets no tab. Setting its tab text below still
  // succeeds, but the text must not appear among the tabs, which leaves three.
  ULONG untabbed = Insert(nb, BKA_STATUSTEXTON, BKA_LAST);
  EXPECT_EQ(Send(nb, BKM_SETTABTEXT, MPFROMLONG(setup), const_cast<char *>("Setup")), ULONG(TRUE));
  EXPECT_EQ(Send(nb, BKM_SETTABTEXT, MPFROMLONG(drive), const_cast<char *>("Drive E: [TVFS]")), ULONG(TRUE));
  // The bytes are code page 850: 0x94 and 0xE1 are the o-umlaut and the sharp s. The literal is
  // split before the e, because e is a hex digit and would be taken into the escape.
  EXPECT_EQ(Send(nb, BKM_SETTABTEXT, MPFROMLONG(quiet), const_cast<char *>("Gr\x94\xE1" "e")), ULONG(TRUE));
  EXPECT_EQ(Send(nb, BKM_SETTABTEXT, MPFROMLONG(untabbed), const_cast<char *>("hidden")), ULONG(TRUE));
  EXPECT_EQ(PmtNotebookTabTexts(nb), (std::vector<std::string>{"Setup", "Drive E: [TVFS]", "Größe"}));
  EXPECT_EQ(Send(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(drive), const_cast<char *>("Filesystem: TVFS; Drive-Nr: A1B2C3")),
            ULONG(TRUE));
  // The text is accepted although this page shows no status line. The empty status checked next
  // belongs to the setup page, which is still on top and never got a text.
  EXPECT_EQ(Send(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(quiet), const_cast<char *>("not shown")), ULONG(TRUE));
  EXPECT_EQ(PmtNotebookStatusText(nb), "");
  Send(nb, BKM_TURNTOPAGE, MPFROMLONG(drive));
  EXPECT_EQ(PmtNotebookStatusText(nb), "Filesystem: TVFS; Drive-Nr: A1B2C3");
  Send(nb, BKM_TURNTOPAGE, MPFROMLONG(quiet));
  EXPECT_EQ(PmtNotebookStatusText(nb), "") << "a page without BKA_STATUSTEXTON shows no status line";
  // A null text empties the tab but does not remove it: the front entry is still there, as an
  // empty string.
  EXPECT_EQ(Send(nb, BKM_SETTABTEXT, MPFROMLONG(setup), nullptr), ULONG(TRUE));
  EXPECT_EQ(PmtNotebookTabTexts(nb).front(), "");
  WinDestroyWindow(frame);
}

TEST_F(PmNotebook, BadHandlesAndPageIdsAnswerZero) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND nb = Notebook(client, kClassic);
  ULONG id = Insert(nb, kPageStyle, BKA_LAST);
  HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE, 0, 0, 50, 50, client, HWND_TOP, 7, nullptr, nullptr);
  HWND gone = WinCreateWindow(client, WC_NOTEBOOK, nullptr, 0, 0, 0, 50, 50, client, HWND_TOP, 8, nullptr, nullptr);
  HWND goneDialog = PageDialog(client);
  // Both handles were valid once and are now stale, which is a harder case than a handle that
  // never existed. The notebook has to notice this in the message target and in the page window
  // parameter.
  WinDestroyWindow(gone);
  WinDestroyWindow(goneDialog);
  RECTL r{0, 0, 100, 100};
  // Every row must be answered with 0, which is FALSE for the commands and no page for the
  // insertions and queries. Only one page exists, so id + 1000 is an id that was never given out.
  struct Case {
    const char *what;
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
  } cases[] = {
      {"insert into a stale notebook", gone, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(kPageStyle, BKA_LAST)},
      {"insert into a list box", list, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(kPageStyle, BKA_LAST)},
      {"top of a stale notebook", gone, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0)},
      {"page rect of a list box", list, BKM_CALCPAGERECT, &r, MPFROMSHORT(TRUE)},
      {"no rectangle", nb, BKM_CALCPAGERECT, nullptr, MPFROMSHORT(TRUE)},
      {"delete an unknown page", nb, BKM_DELETEPAGE, MPFROMLONG(id + 1000), MPFROMSHORT(BKA_SINGLE)},
      {"turn on a stale notebook", gone, BKM_TURNTOPAGE, MPFROMLONG(id), nullptr},
      {"tab text of an unknown page", nb, BKM_SETTABTEXT, MPFROMLONG(0), const_cast<char *>("x")},
      {"status of an unknown page", nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(id + 1000), const_cast<char *>("x")},
      {"a stale page window", nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(goneDialog)},
      {"the notebook as its own page", nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(nb)},
      {"the notebook's parent as a page", nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(client)},
      {"a window on an unknown page", nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id + 1000), MPFROMHWND(list)},
      {"dimensions of a stale notebook", gone, BKM_SETDIMENSIONS, MPFROM2SHORT(10, 10), MPFROMSHORT(BKA_MAJORTAB)},
  };
  for (const Case &c : cases) EXPECT_EQ(Send(c.hwnd, c.msg, c.mp1, c.mp2), 0u) << c.what;
  // The client is the notebook's parent. Taking it as a page would make each window the other's
  // ancestor, so it has to be refused before anything is re-parented.
  EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame) << "a refused page window keeps its parent";
  EXPECT_EQ(Pages(nb), (std::vector<ULONG>{id}));
  // The test helpers meet the same conditions: a window of another class and a destroyed notebook
  // give false and 0.
  EXPECT_FALSE(PmtNotebookClickTab(list, id));
  EXPECT_EQ(PmtNotebookTopPage(gone), 0u);
  WinDestroyWindow(frame);
}

// Page ids are never 0 and never repeat while pages come and go.
TEST_F(PmNotebook, PageIdsAreNeverZeroNorReused) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND nb = Notebook(client, kClassic);
  std::vector<ULONG> seen;
  // Odd rounds delete the page again, so 25 of the 50 pages remain. The deleted ids stay in seen,
  // and a notebook that handed out a freed id again would fail at the search.
  for (int round = 0; round < 50; round++) {
    ULONG id = Insert(nb, kPageStyle, BKA_LAST);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), id), seen.end());
    seen.push_back(id);
    if (round % 2) Send(nb, BKM_DELETEPAGE, MPFROMLONG(id), MPFROMSHORT(BKA_SINGLE));
  }
  EXPECT_EQ(Pages(nb).size(), 25u);
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
