// Windows: the messages of a window's life, destruction (children first,
// from its own procedure, stale handles), WinCreateStdWindow, ids and the
// window tree, window words, texts in code page 850, PM coordinates,
// sizes reported with WM_SIZE, closing by the user, presentation parameters.
#include <iconv.h>

#include <csignal>
#include <cstring>

#include "pm_fixture.h"

namespace pmtest {
namespace {

// Numbers from WM_USER up belong to the application, so the system gives this message no meaning
// of its own.
constexpr ULONG kPing = WM_USER + 1;
using PmWin = PmTest;

// The parent is also made the owner. By default the new window goes on top of its siblings; pass
// HWND_BOTTOM or a sibling as behind to place it elsewhere.
HWND Child(HWND parent, ULONG id, LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE,
           HWND behind = HWND_TOP) {
  return WinCreateWindow(parent, "Recorder", "", style, x, y, cx, cy, parent, behind, id, nullptr, nullptr);
}

// Sets what the recording procedure does with a message, replacing the reaction set before. A
// value returned by f becomes the answer to the message; nullopt leaves the message to its usual
// handling. The lock is the record's own, since the record is shared with the window procedure. An
// f that captures locals by reference must not be called after they are gone.
void React(std::function<std::optional<MRESULT>(HWND, ULONG, MPARAM, MPARAM)> f) {
  std::lock_guard lock(TheRecord().mutex);
  TheRecord().react = std::move(f);
}

TEST_F(PmWin, TheLifeOfAWindowIsOneTableOfMessages) {
  HWND client;
  HWND frame = MakeFrame(&client);
  // Forgets the messages from making the frame, so that the record starts with the window under
  // test.
  ClearRecord();
  int ctlData = 0;
  HWND hwnd = WinCreateWindow(client, "Recorder", "one", WS_VISIBLE, 10, 20, 100, 50, client, HWND_TOP, 5,
                              &ctlData, nullptr);
  ASSERT_NE(hwnd, NULLHANDLE);
  WinSetWindowText(hwnd, "two");
  char buf[8];
  WinQueryWindowText(hwnd, sizeof buf, buf);
  WinShowWindow(hwnd, FALSE);
  WinShowWindow(hwnd, FALSE);  // no change, no message
  WinEnableWindow(hwnd, FALSE);
  // SWP_SIZE alone makes the call ignore the zero position, and SWP_MOVE below makes it ignore the
  // zero size.
  WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 120, 60, SWP_SIZE);
  WinSetWindowPos(hwnd, NULLHANDLE, 5, 5, 0, 0, SWP_MOVE);  // a move alone sends nothing
  char font[] = "8.Helv";
  WinSetPresParam(hwnd, PP_FONTNAMESIZE, sizeof font, font);
  WinShowWindow(hwnd, TRUE);
  WinEnableWindow(hwnd, TRUE);
  WinDestroyWindow(hwnd);
  // The whole list is compared, so an extra message fails as surely as a missing one. WM_SIZE
  // carries the old size in mp1 and the new one in mp2, starting from 0 by 0 at creation. A window
  // created visible gets no WM_SHOW for it.
  EXPECT_EQ(RecordedFor(hwnd), (std::vector<Msg>{
                                   {hwnd, WM_CREATE, P(&ctlData), kAny},
                                   {hwnd, WM_SIZE, S2(0, 0), S2(100, 50)},
                                   {hwnd, WM_SETWINDOWPARAMS, kAny, 0},
                                   {hwnd, WM_QUERYWINDOWPARAMS, kAny, 0},
                                   {hwnd, WM_SHOW, FALSE, 0},
                                   {hwnd, WM_ENABLE, FALSE, 0},
                                   {hwnd, WM_SIZE, S2(100, 50), S2(120, 60)},
                                   {hwnd, WM_PRESPARAMCHANGED, PP_FONTNAMESIZE, 0},
                                   {hwnd, WM_SHOW, TRUE, 0},
                                   {hwnd, WM_ENABLE, TRUE, 0},
                                   {hwnd, WM_DESTROY, 0, 0},
                               }));
  EXPECT_EQ(std::string(buf), "two");
  WinDestroyWindow(frame);
}

TEST_F(PmWin, CreateStructTellsTheProcedureWhatIsBeingCreated) {
  HWND client;
  HWND frame = MakeFrame(&client);
  CREATESTRUCT seen{};
  React([&](HWND, ULONG msg, MPARAM, MPARAM mp2) -> std::optional<MRESULT> {
    // The structure is copied while WM_CREATE is being handled, because mp2 points to data that
    // belongs to that message.
    if (msg == WM_CREATE) seen = *static_cast<PCREATESTRUCT>(mp2);
    return std::nullopt;
  });
  // Parent and owner are different windows and the four coordinates differ from each other, so
  // fields that were swapped would show. The style bit beside WS_VISIBLE must arrive unchanged.
  HWND hwnd = WinCreateWindow(client, "Recorder", "text", WS_VISIBLE | 0x40, 1, 2, 3, 4, frame, HWND_TOP, 77,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, NULLHANDLE);
  EXPECT_EQ(seen.id, 77u);
  EXPECT_EQ(seen.hwndParent, client);
  EXPECT_EQ(seen.hwndOwner, frame);
  EXPECT_EQ(seen.flStyle, WS_VISIBLE | 0x40);
  EXPECT_EQ(std::string(seen.pszText), "text");
  EXPECT_EQ(seen.x, 1);
  EXPECT_EQ(seen.cy, 4);
  WinDestroyWindow(frame);
}

TEST_F(PmWin, AnAnswerOfTrueToWmCreateCancelsTheWindow) {
  React([](HWND, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    if (msg == WM_CREATE) return MRFROMLONG(TRUE);
    return std::nullopt;
  });
  HWND hwnd = WinCreateWindow(HWND_OBJECT, "Recorder", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  EXPECT_EQ(hwnd, NULLHANDLE);
  // The caller gets no handle for a cancelled window, so the record is the one place to learn it.
  // WM_DESTROY follows WM_CREATE directly, with no WM_SIZE between them.
  auto record = Recorded();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].msg, static_cast<ULONG>(WM_CREATE));
  EXPECT_EQ(record[1].msg, static_cast<ULONG>(WM_DESTROY));
  EXPECT_FALSE(WinIsWindow(hab_, record[0].hwnd));
}

TEST_F(PmWin, DestroyingAWindowDestroysItsChildrenFirst) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND a = Child(client, 1, 0, 0, 50, 50);
  HWND a1 = Child(a, 11, 0, 0, 10, 10);
  HWND a2 = Child(a, 12, 0, 0, 10, 10);
  HWND b = Child(client, 2, 0, 0, 50, 50);
  ClearRecord();
  ASSERT_TRUE(WinDestroyWindow(frame));
  // Siblings go from the topmost down and each window follows its own children. As b was created
  // last it lies above a and goes first; then a2 and a1, and only then a.
  EXPECT_EQ(Recorded(), (std::vector<Msg>{{b, WM_DESTROY, 0, 0},
                                          {a2, WM_DESTROY, 0, 0},
                                          {a1, WM_DESTROY, 0, 0},
                                          {a, WM_DESTROY, 0, 0},
                                          {client, WM_DESTROY, 0, 0}}));
  // A stale handle is answered, not followed: queries give zero or NULLHANDLE and changes return
  // FALSE.
  for (HWND gone : {frame, client, a, a1, a2, b}) {
    EXPECT_FALSE(WinIsWindow(hab_, gone));
    EXPECT_EQ(WinQueryWindow(gone, QW_PARENT), NULLHANDLE);
    EXPECT_FALSE(WinSetWindowText(gone, "x"));
    EXPECT_FALSE(WinSetWindowPos(gone, HWND_TOP, 0, 0, 1, 1, SWP_SIZE));
    EXPECT_EQ(WinQueryWindowULong(gone, QWL_STYLE), 0u);
  }
}

TEST_F(PmWin, AWindowMayDestroyItselfInItsOwnProcedure) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND button = WinCreateWindow(client, WC_BUTTON, "Quit", WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 30, client,
                                HWND_TOP, 42, nullptr, nullptr);
  // Starts at -1, so that the 0 expected at the end proves the query was made and did not merely
  // never run.
  LONG afterwards = -1;
  React([&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 42) {
      // This runs in the client's procedure while the button's click is still being handled. It
      // takes away the frame, the client and the button together, so the code that sent WM_COMMAND
      // returns to windows that no longer exist.
      WinDestroyWindow(frame);
      char buf[8];
      afterwards = WinQueryWindowText(hwnd, sizeof buf, buf);  // the handle is gone now
      return MRFROMLONG(0);
    }
    return std::nullopt;
  });
  ASSERT_TRUE(PmtClick(button));
  EXPECT_FALSE(WinIsWindow(hab_, frame));
  EXPECT_FALSE(WinIsWindow(hab_, button));
  EXPECT_EQ(afterwards, 0);
  // Handles what the destroyed windows may have left in the event queue, so that a late event to
  // one of them would show up in this test.
  PmtProcessMessages();
}

TEST_F(PmWin, HandlesOfDestroyedWindowsStayInvalid) {
  std::vector<HWND> gone;
  for (int i = 0; i < 50; i++) {
    HWND hwnd = Child(HWND_OBJECT, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd, NULLHANDLE);
    // The previous window is already destroyed at this point, so a handle given out a second time
    // would be caught here.
    for (HWND old : gone) EXPECT_NE(hwnd, old);
    WinDestroyWindow(hwnd);
    gone.push_back(hwnd);
  }
  HWND live = Child(HWND_OBJECT, 1, 0, 0, 0, 0, 0);
  for (HWND old : gone) EXPECT_FALSE(WinIsWindow(hab_, old));
  EXPECT_TRUE(WinIsWindow(hab_, live));
}

TEST_F(PmWin, StdWindowCreatesTheClientInsideTheCallAndStaysHidden) {
  HWND clientSeenInCreate = NULLHANDLE;
  HWND parentSeenInCreate = NULLHANDLE;
  // WM_CREATE comes before WinCreateStdWindow returns, when the variables client and frame are not
  // filled yet. The reaction therefore notes the handle it is called with, and the two are
  // compared afterwards.
  React([&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    if (msg == WM_CREATE) {
      clientSeenInCreate = hwnd;
      parentSeenInCreate = WinQueryWindow(hwnd, QW_PARENT);
    }
    return std::nullopt;
  });
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_CLIPCHILDREN, &flags, "Recorder", "TVFS-Control",
                                  WS_CLIPCHILDREN | WS_SYNCPAINT, NULLHANDLE, 1000, &client);
  ASSERT_NE(frame, NULLHANDLE);
  EXPECT_EQ(clientSeenInCreate, client);
  EXPECT_EQ(parentSeenInCreate, frame);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_EQ(WinQueryWindow(frame, QW_PARENT), static_cast<HWND>(HWND_DESKTOP));
  // The resource number given to WinCreateStdWindow also becomes the id of the frame.
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_ID), 1000);
  EXPECT_EQ(PmtText(frame), "TVFS-Control");
  EXPECT_FALSE(WinIsWindowVisible(frame));
  EXPECT_FALSE(PmtIsShown(frame));
  // A window counts as visible only if its ancestors are too. The client is hidden through its
  // frame alone, which is why showing the frame is enough to show both.
  EXPECT_FALSE(WinIsWindowVisible(client));
  WinShowWindow(frame, TRUE);
  EXPECT_TRUE(WinIsWindowVisible(client));
  EXPECT_TRUE(PmtIsShown(client));
  WinDestroyWindow(frame);
}

// Each change of the frame's size reaches the client as WM_SIZE with the
// new width and height in mp2, whether the program or the user resized it.
TEST_F(PmWin, TheClientHearsEverySizeChangeOfItsFrame) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 400, 300);
  ClearRecord();
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 640, 480, SWP_SIZE);
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 0, 0, SWP_MOVE);
  ASSERT_TRUE(PmtResizeByUser(frame, 500, 350));
  // The client has exactly the size given for the frame. The move between the two changes adds no
  // entry, and the second entry's old size is the first one's new size.
  EXPECT_EQ(RecordedFor(client), (std::vector<Msg>{{client, WM_SIZE, S2(400, 300), S2(640, 480)},
                                                   {client, WM_SIZE, S2(640, 480), S2(500, 350)}}));
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(client, &swp));
  EXPECT_EQ(swp.cx, 500);
  EXPECT_EQ(swp.cy, 350);
  WinDestroyWindow(frame);
}

// PM places a window by its bottom left corner in its parent; the widget
// must sit where that says, also after the parent changed its height.
TEST_F(PmWin, PositionsCountFromTheBottomLeftOfTheParent) {
  HWND client;
  HWND frame = MakeFrame(&client, 100, 100, 400, 300);
  // The second case fills the client. The third touches its top edge while the height is 300,
  // since 250 + 50 = 300, and the fourth touches its right edge.
  struct Case {
    LONG x, y, cx, cy;
  } cases[] = {{10, 20, 100, 50}, {0, 0, 400, 300}, {0, 250, 30, 50}, {350, 0, 50, 10}};
  std::vector<HWND> children;
  for (const Case &c : cases) children.push_back(Child(client, 1, c.x, c.y, c.cx, c.cy));
  // The first height is the one the frame already has. The second makes it 120 higher, which must
  // leave every PM position alone and move every widget down.
  for (LONG parentCy : {300L, 420L}) {
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 400, parentCy, SWP_SIZE);
    for (size_t i = 0; i < children.size(); i++) {
      const Case &c = cases[i];
      SWP swp;
      ASSERT_TRUE(WinQueryWindowPos(children[i], &swp));
      EXPECT_EQ(swp.x, c.x);
      EXPECT_EQ(swp.y, c.y);
      LONG qx, qy, qcx, qcy;
      ASSERT_TRUE(PmtQtGeometry(children[i], &qx, &qy, &qcx, &qcy));
      EXPECT_EQ(qx, c.x);
      // Qt counts from the top. The first child (y 20, height 50) sits at 300 - 20 - 50 = 230, and
      // at 420 - 20 - 50 = 350 once the parent has grown.
      EXPECT_EQ(qy, parentCy - c.y - c.cy) << "parent height " << parentCy;
      EXPECT_EQ(qcx, c.cx);
      EXPECT_EQ(qcy, c.cy);
      RECTL r;
      // The rectangle is in the window's own coordinates, so its right and top edges equal the
      // width and height wherever the window lies.
      ASSERT_TRUE(WinQueryWindowRect(children[i], &r));
      EXPECT_EQ(r.xRight, c.cx);
      EXPECT_EQ(r.yTop, c.cy);
    }
  }
  RECTL desk;
  ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &desk));
  EXPECT_EQ(desk.xRight, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  LONG qy;
  ASSERT_TRUE(PmtQtGeometry(frame, nullptr, &qy, nullptr, nullptr));
  // The frame was made at y 100 and resized without a move, so its bottom edge stayed and it grew
  // upwards. Its top is now 100 + 420 above the bottom of the desktop.
  EXPECT_EQ(qy, desk.yTop - 100 - 420);
  WinDestroyWindow(frame);
}

TEST_F(PmWin, ClosingTheFrameAsksTheClient) {
  HWND client;
  HWND frame = MakeFrame(&client);
  // In the first round the client answers WM_CLOSE itself and nothing more happens. In the second
  // the message takes its default course, which posts WM_QUIT.
  for (bool clientDecides : {true, false}) {
    React([&](HWND, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
      if (msg == WM_CLOSE && clientDecides) return MRFROMLONG(0);
      return std::nullopt;
    });
    ClearRecord();
    ASSERT_TRUE(PmtClose(frame));
    EXPECT_EQ(RecordedFor(client), (std::vector<Msg>{{client, WM_CLOSE, 0, 0}}));
    EXPECT_TRUE(PmtIsShown(frame));  // the frame stays until the program acts
    QMSG qmsg;
    // The filter lets only WM_QUIT through, and PM_REMOVE takes it out of the queue so that it
    // can't end a later message loop.
    bool quit = WinPeekMsg(hab_, &qmsg, NULLHANDLE, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(quit, !clientDecides);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmWin, IdsOwnersAndTheOrderOfSiblings) {
  HWND client;
  HWND frame = MakeFrame(&client);
  // With a at the bottom, b goes beneath it, c on top of both, and d directly behind a.
  HWND a = Child(client, 1, 0, 0, 10, 10, WS_VISIBLE, HWND_BOTTOM);
  HWND b = Child(client, 2, 0, 0, 10, 10, WS_VISIBLE, HWND_BOTTOM);
  HWND c = Child(client, 3, 0, 0, 10, 10, WS_VISIBLE, HWND_TOP);
  HWND d = Child(client, 4, 0, 0, 10, 10, WS_VISIBLE, a);  // right behind a
  // Topmost first: c, a, d, b.
  EXPECT_EQ(WinQueryWindow(client, QW_TOP), c);
  EXPECT_EQ(WinQueryWindow(c, QW_NEXT), a);
  EXPECT_EQ(WinQueryWindow(a, QW_NEXT), d);
  EXPECT_EQ(WinQueryWindow(d, QW_NEXT), b);
  EXPECT_EQ(WinQueryWindow(b, QW_NEXT), NULLHANDLE);
  EXPECT_EQ(WinQueryWindow(b, QW_PREV), d);
  EXPECT_EQ(WinQueryWindow(client, QW_BOTTOM), b);
  // SWP_ZORDER alone changes only the order, so the zeros given as position and size are ignored.
  WinSetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_EQ(WinQueryWindow(client, QW_TOP), b);
  for (auto [hwnd, id] : {std::pair{a, 1u}, {b, 2u}, {c, 3u}, {d, 4u}}) {
    EXPECT_EQ(WinWindowFromID(client, id), hwnd);
    EXPECT_EQ(WinQueryWindowUShort(hwnd, QWS_ID), id);
    EXPECT_EQ(WinQueryWindow(hwnd, QW_PARENT), client);
    EXPECT_EQ(WinQueryWindow(hwnd, QW_OWNER), client);
  }
  EXPECT_EQ(WinWindowFromID(client, 99), NULLHANDLE);
  EXPECT_EQ(WinWindowFromID(frame, 1), NULLHANDLE);  // children only, not grandchildren
  char cls[16];
  // The returned length leaves out the terminating zero: "Recorder" has 8 characters.
  EXPECT_EQ(WinQueryClassName(a, sizeof cls, cls), 8);
  EXPECT_STREQ(cls, "Recorder");
  WinDestroyWindow(frame);
}

TEST_F(PmWin, WindowWordsStyleAndSubclassing) {
  HWND hwnd = Child(HWND_OBJECT, 1, 0, 0, 0, 0, 0);
  // The class reserves two pointers' worth of window words, 16 bytes where a pointer has 8. The
  // number at offset 4 stays within the first pointer's room, so it doesn't overlap the pointer
  // stored in the second.
  EXPECT_TRUE(WinSetWindowULong(hwnd, 4, 0xCAFEF00D));
  EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 0xCAFEF00Du);
  int thing;
  EXPECT_TRUE(WinSetWindowPtr(hwnd, sizeof(PVOID), &thing));
  EXPECT_EQ(WinQueryWindowPtr(hwnd, sizeof(PVOID)), &thing);
  EXPECT_FALSE(WinSetWindowULong(hwnd, 2 * sizeof(PVOID), 1));  // past the class's words
  // The start is still inside the words but the end is not: with 8-byte pointers it would need
  // bytes 9 to 16, and the last one is 15.
  EXPECT_FALSE(WinSetWindowPtr(hwnd, sizeof(PVOID) + 1, &thing));
  EXPECT_EQ(WinQueryWindowULong(hwnd, -100), 0u);

  // A lambda converts to a window procedure only if it captures nothing, so what it uses must be
  // static. Being static, the list outlives the test and is cleared for a repeated run.
  static std::vector<ULONG> seen;
  seen.clear();
  static PFNWP old = nullptr;
  old = WinSubclassWindow(hwnd, [](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    seen.push_back(msg);
    if (msg == kPing) return MRFROMLONG(7);
    return old(h, msg, mp1, mp2);
  });
  EXPECT_EQ(old, &RecordingProc);
  EXPECT_NE(WinQueryWindowPtr(hwnd, QWP_PFNWP), reinterpret_cast<PVOID>(&RecordingProc));
  ClearRecord();
  // The new procedure answers kPing itself and does not pass it on. That is why RecordingProc, now
  // the old procedure, records only the message after it.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, kPing, nullptr, nullptr)), 7u);
  WinSendMsg(hwnd, kPing + 1, nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<ULONG>{kPing, kPing + 1}));
  EXPECT_EQ(RecordedFor(hwnd), (std::vector<Msg>{{hwnd, kPing + 1, 0, 0}}));
}

TEST_F(PmWin, TextsAreCutToTheBufferAndCountedInBytes) {
  HWND hwnd = Child(HWND_OBJECT, 1, 0, 0, 0, 0, 0);
  ASSERT_TRUE(WinSetWindowText(hwnd, "Drive E: [TVFS]"));
  EXPECT_EQ(WinQueryWindowTextLength(hwnd), 15);
  // The size counts the terminating zero: 16 bytes just hold the 15 characters, 6 bytes hold
  // "Drive", and 1 byte holds only the zero. The result counts the bytes copied without it.
  struct Case {
    LONG cch;
    LONG result;
    const char *text;
  } cases[] = {{100, 15, "Drive E: [TVFS]"}, {16, 15, "Drive E: [TVFS]"}, {6, 5, "Drive"}, {1, 0, ""}};
  for (const Case &c : cases) {
    char buf[100];
    // Filled with a letter, so that a missing terminator would make the string comparison fail.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(WinQueryWindowText(hwnd, c.cch, buf), c.result);
    EXPECT_STREQ(buf, c.text);
  }
  char untouched = 'x';
  // With no room at all, not even the terminator may be written.
  EXPECT_EQ(WinQueryWindowText(hwnd, 0, &untouched), 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_TRUE(WinSetWindowText(hwnd, nullptr));
  EXPECT_EQ(WinQueryWindowTextLength(hwnd), 0);
}

// Every byte of code page 850 reaches Qt as its own character and comes
// back as the same byte; the table agrees with the system's converter.
TEST_F(PmWin, CodePage850TitlesRoundTripAndShowTheRightCharacters) {
  HWND client;
  HWND frame = MakeFrame(&client);
  std::string all;
  // Starts at 1 because a zero byte would end the text.
  for (int b = 1; b < 256; b++) all.push_back(static_cast<char>(b));
  ASSERT_TRUE(WinSetWindowText(frame, all.c_str()));
  EXPECT_EQ(PmtText(frame), all);

  iconv_t cd = iconv_open("UTF-8", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // A character takes at most four bytes in UTF-8, so the output can't run out of room. What iconv
  // leaves unused is cut off below.
  std::string expected(all.size() * 4, '\0');
  char *in = all.data();
  size_t inLeft = all.size();
  char *out = expected.data();
  size_t outLeft = expected.size();
  ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
  expected.resize(expected.size() - outLeft);
  iconv_close(cd);
  EXPECT_EQ(PmtShownText(frame), expected);

  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  WinSetWindowText(frame, "a\xFA" "b");
  EXPECT_EQ(PmtShownText(frame), "a\xC2\xB7" "b");  // U+00B7 MIDDLE DOT
  WinDestroyWindow(frame);
}

TEST_F(PmWin, FontNamesMapToSansSerifAndFixedPitchFonts) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND child = Child(client, 1, 0, 0, 50, 20);
  struct Case {
    const char *font;
    bool fixed;
    LONG pixels;
  } cases[] = {{"8.Helv", false, 11}, {"8.Courier", true, 11}, {"10.Helv", false, 13}, {"14.Helv", false, 19}};
  for (const Case &c : cases) {
    ASSERT_TRUE(WinSetPresParam(client, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(c.font) + 1),
                                const_cast<char *>(c.font)));
    EXPECT_EQ(PmtFontIsFixedPitch(client), c.fixed) << c.font;
    // The font is set on the client alone. The child has none of its own and must follow its
    // parent at each change.
    EXPECT_EQ(PmtFontIsFixedPitch(child), c.fixed) << c.font << " inherited";
    EXPECT_EQ(PmtFontPixelSize(client), c.pixels) << c.font;
    char back[32];
    ULONG id = 0;
    // The query on the child finds the parent's value too. The length includes the terminating
    // zero, just as it was passed in.
    EXPECT_EQ(WinQueryPresParam(child, PP_FONTNAMESIZE, 0, &id, sizeof back, back, 0), std::strlen(c.font) + 1);
    EXPECT_STREQ(back, c.font);
  }
  ULONG rgb = 0xFFFFEC;
  ASSERT_TRUE(WinSetPresParam(child, PP_BACKGROUNDCOLOR, sizeof rgb, &rgb));
  ULONG back = 0, id = 0;
  // Two attributes are asked for and the first is not set, so the second is returned. The id tells
  // the caller which of them it got.
  EXPECT_EQ(WinQueryPresParam(child, PP_FOREGROUNDCOLOR, PP_BACKGROUNDCOLOR, &id, sizeof back, &back, 0), 4u);
  EXPECT_EQ(id, static_cast<ULONG>(PP_BACKGROUNDCOLOR));
  EXPECT_EQ(back, rgb);
  WinDestroyWindow(frame);
}

// A termination signal closes the main window as the user would: its client
// hears WM_CLOSE through the message loop.
TEST_F(PmWin, TerminationSignalsCloseTheMainWindow) {
  HWND client;
  HWND frame = MakeFrame(&client);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    React([](HWND, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
      // Answering 0 keeps the default handling from posting WM_QUIT, so the same frame can serve
      // for the next signal.
      if (msg == WM_CLOSE) return MRFROMLONG(0);  // the program decides; here it stays
      return std::nullopt;
    });
    ClearRecord();
    ASSERT_EQ(raise(sig), 0);
    // The message arrives through the loop and not inside raise(), so the test has to keep
    // handling events until it is recorded.
    EXPECT_TRUE(PmtWaitUntil([&] { return !RecordedFor(client).empty(); }));
    EXPECT_EQ(RecordedFor(client), (std::vector<Msg>{{client, WM_CLOSE, 0, 0}})) << "signal " << sig;
  }
  WinDestroyWindow(frame);
}

// Calls from a thread that does not own the window run on the owner's thread.
TEST_F(PmWin, CallsFromAnotherThreadActOnTheWindow) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND child = Child(client, 1, 0, 0, 50, 20);
  bool ok = false;
  std::thread worker([&] {
    // Sets the worker up for PM calls and lasts until all of them are made.
    ThreadPm pm;
    ok = WinSetWindowText(child, "from afar") && WinSetWindowPos(child, HWND_TOP, 5, 6, 70, 30, SWP_MOVE | SWP_SIZE) &&
         WinEnableWindow(child, FALSE) && WinWindowFromID(client, 1) == child;
    // Posted whether or not the calls above succeeded, since the main thread's loop waits for it.
    WinPostMsg(client, WM_QUIT, nullptr, nullptr);
  });
  // The main thread must handle messages while the worker runs, because the worker's calls are
  // carried out here. Joining first would leave both threads waiting for each other.
  EXPECT_TRUE(RunUntilQuit());
  worker.join();
  // Read only after the join, which guarantees that the worker has finished writing it.
  EXPECT_TRUE(ok);
  EXPECT_EQ(PmtText(child), "from afar");
  EXPECT_FALSE(WinIsWindowEnabled(child));
  SWP swp;
  WinQueryWindowPos(child, &swp);
  EXPECT_EQ(swp.x, 5);
  EXPECT_EQ(swp.cx, 70);
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
