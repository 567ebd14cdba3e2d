// Entry fields: the text limit (32 until EM_SETTEXTLIMIT) for typing, texts
// the program sets kept whole, EN_CHANGE for every change, and code page 850
// typed and set, read back as the same bytes.
#include <cstring>

#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmEntryField = PmTest;

HWND Entry(HWND client, ULONG id = 413) {
  return WinCreateWindow(client, WC_ENTRYFIELD, "", ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE | WS_TABSTOP,
                         10, 10, 300, 24, client, HWND_TOP, id, nullptr, nullptr);
}

TEST_F(PmEntryField, TypingStopsAtTheTextLimit) {
  HWND client;
  HWND frame = MakeFrame(&client);
  const std::string long40(40, 'x');
  struct Case {
    SHORT limit;  // 0: the default
    size_t kept;
  } cases[] = {{0, 32}, {259, 40}, {10, 10}};
  for (const Case &c : cases) {
    HWND e = Entry(client);
    if (c.limit) {
      EXPECT_TRUE(WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(c.limit), nullptr));
    }
    ASSERT_TRUE(PmtType(e, long40.c_str()));
    EXPECT_EQ(PmtText(e), std::string(c.kept, 'x')) << "limit " << c.limit;
    WinDestroyWindow(e);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmEntryField, TextSetByTheProgramIsNeverCut) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  std::string path = "\\" + std::string(200, 'd') + "\\old";
  ASSERT_TRUE(WinSetWindowText(e, path.c_str()));
  EXPECT_EQ(PmtText(e), path);
  EXPECT_EQ(WinQueryWindowTextLength(e), static_cast<LONG>(path.size()));
  WinDestroyWindow(frame);
}

TEST_F(PmEntryField, EveryChangeIsReportedAndQueryChangedResets) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  ClearRecord();
  EXPECT_FALSE(WinSendMsg(e, EM_QUERYCHANGED, nullptr, nullptr));
  PmtType(e, "NEW", false);
  WinSetWindowText(e, "OLD");
  std::vector<Msg> four(4, Msg{client, WM_CONTROL, S2(413, EN_CHANGE), P(MPFROMHWND(e))});
  EXPECT_EQ(Notifications(client), four);
  EXPECT_TRUE(WinSendMsg(e, EM_QUERYCHANGED, nullptr, nullptr));
  EXPECT_FALSE(WinSendMsg(e, EM_QUERYCHANGED, nullptr, nullptr));
  WinDestroyWindow(frame);
}

TEST_F(PmEntryField, CodePage850TextRoundTripsSetAndTyped) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(300), nullptr);
  std::string all;
  for (int b = 32; b < 256; b++) all.push_back(static_cast<char>(b));
  ASSERT_TRUE(WinSetWindowText(e, all.c_str()));
  EXPECT_EQ(PmtText(e), all);

  const char *typed = "M\x81ller \xFA \x9C 5 \x82t\x82";  // Müller · £ 5 été
  ASSERT_TRUE(PmtType(e, typed));
  EXPECT_EQ(PmtText(e), typed);
  EXPECT_EQ(PmtShownText(e), "M\xC3\xBCller \xC2\xB7 \xC2\xA3 5 \xC3\xA9t\xC3\xA9");
  WinDestroyWindow(frame);
}

// A character code page 850 lacks never enters a field: typed, it is
// refused with the alarm and the rest arrives; a paste holding one is
// refused whole. Nothing turns into '?'. The same for the entry field of a
// combo box.
TEST_F(PmEntryField, CharactersOutsideCodePage850AreRefused) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND combo = WinCreateWindow(client, WC_COMBOBOX, "", CBS_SIMPLE | WS_VISIBLE | WS_TABSTOP, 10, 40, 300, 120,
                               client, HWND_TOP, 402, nullptr, nullptr);
  HWND fields[] = {Entry(client), combo};
  struct Case {
    const char *what;
    bool paste;
    const char *utf8;
    const char *text;  // afterwards, code page 850
    ULONG alarms;
  } cases[] = {
      {"typed with a euro sign", false, "a\xE2\x82\xAC" "b", "ab", 1},
      {"typed, two outside", false, "\xE6\x97\xA5x\xE2\x82\xAC", "x", 2},
      {"typed, all in code page 850", false, "\xC3\xA9t\xC3\xA9 \xC2\xA3", "\x82t\x82 \x9C", 0},
      {"pasted with a euro sign", true, "x\xE2\x82\xAC" "y", "", 1},
      {"pasted, all in code page 850", true, "M\xC3\xBCller", "M\x81ller", 0},
  };
  for (HWND field : fields) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (field == combo ? " (combo box)" : " (entry field)"));
      WinSetWindowText(field, "");
      ULONG before = PmtAlarms();
      ASSERT_TRUE(c.paste ? PmtPasteUtf8(field, c.utf8) : PmtTypeUtf8(field, c.utf8));
      EXPECT_EQ(PmtText(field), c.text);
      EXPECT_EQ(PmtAlarms() - before, c.alarms);
    }
  }
  WinDestroyWindow(frame);
}

TEST_F(PmEntryField, SelectionIsSetAndRead) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  WinSetWindowText(e, "E:\\NEW");
  EXPECT_TRUE(WinSendMsg(e, EM_SETSEL, MPFROM2SHORT(3, 6), nullptr));
  MRESULT sel = WinSendMsg(e, EM_QUERYSEL, nullptr, nullptr);
  EXPECT_EQ(SHORT1FROMMR(sel), 3);
  EXPECT_EQ(SHORT2FROMMR(sel), 6);
  PmtType(e, "OLD", false);  // typing replaces the selection
  EXPECT_EQ(PmtText(e), "E:\\OLD");
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
