// The PM layer in code page 1208: window texts of every kind of control,
// list items, notebook tabs and message boxes carry any name byte for byte
// (bytes that are not UTF-8 too) and show it; the user may type and paste
// any character, which 850 refuses; text limits count bytes and a change
// beyond one is refused whole; a text copied into a small buffer never ends
// inside a character; the resources, compiled in 850, load as UTF-8.
#include "codepage_cases.h"
#include "dos/cp850.h"
#include "pm_fixture.h"
#include "pm/resource.h"

namespace pmtest {
namespace {

// The code page is set before the fixture makes anything and restored
// after it has destroyed all.
class PmCodepage1208 : public PmTest {
 protected:
  InCodepage in_{1208};
};
using PmCodepage850 = PmTest;
using PmResourceTexts = PmTest;

HWND Entry(HWND client, ULONG id = 413) {
  return WinCreateWindow(client, WC_ENTRYFIELD, "", ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE | WS_TABSTOP,
                         10, 10, 300, 24, client, HWND_TOP, id, nullptr, nullptr);
}

HWND Combo(HWND client) {
  return WinCreateWindow(client, WC_COMBOBOX, "", CBS_SIMPLE | WS_VISIBLE | WS_TABSTOP, 10, 40, 300, 120, client,
                         HWND_TOP, 402, nullptr, nullptr);
}

std::string Repeat(const std::string &s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// The length of the UTF-8 character that starts with this byte.
size_t CharacterLength(char lead) {
  auto b = static_cast<unsigned char>(lead);
  return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
}

// What a copy of `text` into a buffer of cb bytes must be: the whole
// characters that fit before the closing zero.
std::string WholeCharactersIn(const std::string &text, size_t cb) {
  size_t n = 0;
  while (n < text.size() && n + CharacterLength(text[n]) <= cb - 1) n += CharacterLength(text[n]);
  return text.substr(0, n);
}

TEST_F(PmCodepage1208, WindowTextsCarryEveryNameByteForByte) {
  HWND client;
  HWND frame = MakeFrame(&client);
  struct Kind {
    const char *what;
    HWND hwnd;
    bool shows;  // PmtShownText reads what the widget shows
  } kinds[] = {
      {"frame", frame, true},
      {"static", Control(client, WC_STATIC, "", SS_TEXT | DT_LEFT | WS_VISIBLE, 10, 200, 300, 20, 301), true},
      {"group box", Control(client, WC_STATIC, "", SS_GROUPBOX | WS_VISIBLE, 10, 230, 300, 40, 302), false},
      {"push button", Control(client, WC_BUTTON, "", BS_PUSHBUTTON | WS_VISIBLE, 10, 160, 200, 30, 303), true},
      {"check box", Control(client, WC_BUTTON, "", BS_AUTOCHECKBOX | WS_VISIBLE, 10, 130, 200, 24, 304), true},
      {"entry field", Entry(client), true},
      {"combo box", Combo(client), false},
  };
  std::vector<Name> names(std::begin(kNames), std::end(kNames));
  names.push_back({"not UTF-8", kNotUtf8});
  for (const Kind &k : kinds) {
    for (const Name &n : names) {
      SCOPED_TRACE(std::string(k.what) + ", " + n.what);
      ASSERT_TRUE(WinSetWindowText(k.hwnd, n.text.c_str()));
      EXPECT_EQ(PmtText(k.hwnd), n.text);
      EXPECT_EQ(WinQueryWindowTextLength(k.hwnd), static_cast<LONG>(n.text.size()));
      if (k.shows && n.text != kNotUtf8) {
        EXPECT_EQ(PmtShownText(k.hwnd), n.text);
      }
    }
  }
  WinDestroyWindow(frame);
}

TEST_F(PmCodepage1208, ListItemsNotebookTabsAndMessageBoxesShowEveryName) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 640, 420);
  HWND list = Control(client, WC_LISTBOX, "", WS_VISIBLE, 10, 10, 300, 200, 501);
  HWND nb = WinCreateWindow(client, WC_NOTEBOOK, nullptr, 0x8C11 | WS_VISIBLE, 320, 10, 300, 300, client, HWND_TOP,
                            502, nullptr, nullptr);
  for (const Name &n : kNames) {
    SCOPED_TRACE(n.what);
    LONG index = LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(n.text.c_str())));
    EXPECT_EQ(PmtItemText(list, index), n.text);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(index), nullptr)),
              static_cast<LONG>(n.text.size()));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST),
                                    const_cast<char *>(n.text.c_str()))),
              index);

    ULONG page = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, nullptr,
                                       MPFROM2SHORT(BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
    WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(page), const_cast<char *>(n.text.c_str()));
    WinSendMsg(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(page), const_cast<char *>(n.text.c_str()));
    WinSendMsg(nb, BKM_TURNTOPAGE, MPFROMLONG(page), nullptr);
    EXPECT_EQ(PmtNotebookTabTexts(nb).back(), n.text);
    EXPECT_EQ(PmtNotebookStatusText(nb), n.text);

    std::string caption, shown;
    PmtOnNextModal([&](HWND box) {
      caption = PmtShownText(box);
      for (HWND c = WinQueryWindow(box, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
        if (PmtText(c) == n.text) shown = PmtShownText(c);
      PmtClick(WinWindowFromID(box, MBID_OK));
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, frame, n.text.c_str(), n.text.c_str(), 0, MB_OK),
              static_cast<ULONG>(MBID_OK));
    EXPECT_EQ(caption, n.text);
    EXPECT_EQ(shown, n.text);
  }
  WinDestroyWindow(frame);
}

// Typed character by character or pasted whole, in an entry field and in
// the entry field of a combo box: every name goes in, without the alarm.
TEST_F(PmCodepage1208, EveryCharacterIsTakenTypedAndPasted) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND fields[] = {Entry(client), Combo(client)};
  for (HWND field : fields) {
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(259), nullptr);
    for (const Name &n : kNames) {
      for (bool paste : {false, true}) {
        SCOPED_TRACE(std::string(n.what) + (paste ? ", pasted" : ", typed") +
                     (field == fields[1] ? " (combo box)" : " (entry field)"));
        WinSetWindowText(field, "");
        ULONG before = PmtAlarms();
        ASSERT_TRUE(paste ? PmtPasteUtf8(field, n.text.c_str()) : PmtTypeUtf8(field, n.text.c_str()));
        EXPECT_EQ(PmtText(field), n.text);
        EXPECT_EQ(PmtAlarms() - before, 0u);
      }
    }
  }
  WinDestroyWindow(frame);
}

// The same Cyrillic name in 850: every typed letter is refused with the
// alarm, the paste as a whole with one.
TEST_F(PmCodepage850, CyrillicIsRefusedWithTheAlarmIn850) {
  InCodepage in(850);
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  const std::string &cyrillic = kNames[0].text;
  ULONG before = PmtAlarms();
  ASSERT_TRUE(PmtTypeUtf8(e, ("a" + cyrillic + "b").c_str()));
  EXPECT_EQ(PmtText(e), "ab");
  EXPECT_EQ(PmtAlarms() - before, 4u);
  before = PmtAlarms();
  ASSERT_TRUE(PmtPasteUtf8(e, ("x" + cyrillic).c_str()));
  EXPECT_EQ(PmtText(e), "ab");
  EXPECT_EQ(PmtAlarms() - before, 1u);
  WinDestroyWindow(frame);
}

// EM_SETSEL and EM_QUERYSEL count bytes; a program's text that is not
// UTF-8 stays as it is while the user edits around it.
TEST_F(PmCodepage1208, SelectionsCountBytesAndEditsKeepEveryByte) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  const std::string cjk = kNames[2].text;  // two characters of three bytes
  ASSERT_TRUE(WinSetWindowText(e, (cjk + kNotUtf8).c_str()));
  EXPECT_TRUE(WinSendMsg(e, EM_SETSEL, MPFROM2SHORT(3, 7), nullptr));
  MRESULT sel = WinSendMsg(e, EM_QUERYSEL, nullptr, nullptr);
  EXPECT_EQ(SHORT1FROMMR(sel), 3);
  EXPECT_EQ(SHORT2FROMMR(sel), 7);
  ASSERT_TRUE(PmtTypeUtf8(e, kNames[0].text.c_str()));
  EXPECT_EQ(PmtText(e), cjk.substr(0, 3) + kNames[0].text + kNotUtf8.substr(1));
  sel = WinSendMsg(e, EM_QUERYSEL, nullptr, nullptr);
  EXPECT_EQ(SHORT1FROMMR(sel), 3 + 8);
  EXPECT_EQ(SHORT2FROMMR(sel), 3 + 8);
  // Such bytes never stop the field from holding to its limit.
  const std::string full = PmtText(e);
  WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(static_cast<SHORT>(full.size())), nullptr);
  ASSERT_TRUE(PmtTypeUtf8(e, "x"));
  ASSERT_TRUE(PmtPasteUtf8(e, kNames[0].text.c_str()));
  EXPECT_EQ(PmtText(e), full);
  WinDestroyWindow(frame);
}

// A key gives WM_CHAR its character only when that is a single byte.
TEST_F(PmCodepage1208, KeysOfLongerCharactersBringNoCharacter) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND child = WinCreateWindow(client, "Recorder", "", WS_VISIBLE, 10, 10, 100, 100, client, HWND_TOP, 9, nullptr,
                               nullptr);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, child));
  ClearRecord();
  ASSERT_TRUE(PmtType(child, ("a" + kNames[0].text.substr(0, 2)).c_str(), false));
  const USHORT ch = KC_CHAR | KC_SCANCODE;
  auto Down = [](USHORT fs) { return S2(fs, 1); };
  auto Up = [](USHORT fs) { return S2(fs | KC_KEYUP, 1); };
  std::vector<Msg> expected = {
      {child, WM_CHAR, Down(ch), S2('a', 0)},
      {child, WM_CHAR, Up(ch), S2('a', 0)},
      {child, WM_CHAR, Down(KC_SCANCODE), S2(0, 0)},
      {child, WM_CHAR, Up(KC_SCANCODE), S2(0, 0)},
  };
  std::vector<Msg> got;
  for (const Msg &m : RecordedFor(child))
    if (m.msg == WM_CHAR) got.push_back(m);
  EXPECT_EQ(got, expected);
  WinDestroyWindow(frame);
}

// EM_SETTEXTLIMIT and the default of 32 count bytes: 259 bytes of
// characters of two, three and four bytes fit 259; one more character, of
// any length, is refused, typed or pasted, and nothing is cut; a paste that
// passes the limit is refused whole. None of this sounds the alarm.
TEST_F(PmCodepage1208, TextLimitsCountBytesAndNothingIsCut) {
  HWND client;
  HWND frame = MakeFrame(&client);
  const std::string cjk = kNames[2].text.substr(0, 3), four = "\xF0\x90\x90\x80", cyr = kNames[0].text.substr(0, 2);
  const std::string full = Repeat(four, 40) + Repeat(cjk, 31) + Repeat(cyr, 3);  // 160 + 93 + 6 bytes
  const std::string room1 = Repeat(four, 40) + Repeat(cjk, 32) + cyr;             // 258: one byte left
  const std::string room3 = Repeat(four, 40) + Repeat(cjk, 32);                   // 256: three left
  const std::string room2 = Repeat(four, 40) + Repeat(cjk, 31) + Repeat(cyr, 2);  // 257: two left
  ASSERT_EQ(full.size(), 259u);
  ASSERT_EQ(room1.size(), 258u);
  struct Case {
    const char *what;
    std::string start;   // set by the program
    std::string typed;   // typed character by character
    std::string pasted;  // then pasted whole
    std::string after;
  } cases[] = {
      {"259 bytes typed", "", full, "", full},
      {"259 bytes pasted", "", "", full, full},
      {"a letter more, typed", full, "a", "", full},
      {"a letter more, pasted", full, "", "a", full},
      {"two bytes into one left", room1, cyr, "", room1},
      {"four bytes into three left", room3, four, "", room3},
      {"the last letter that fits", room1, "a", "", room1 + "a"},
      {"the last character that fits", room3, cjk, "", room3 + cjk},
      {"a paste past the limit", "\\", "", Repeat(cyr, 130), "\\"},
      {"a paste that would fit cut", room2, "", cyr + cyr, room2},
  };
  HWND e = Entry(client);
  WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(259), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WinSetWindowText(e, c.start.c_str()));
    ULONG before = PmtAlarms();
    if (!c.typed.empty()) {
      ASSERT_TRUE(PmtTypeUtf8(e, c.typed.c_str()));
    }
    if (!c.pasted.empty()) {
      ASSERT_TRUE(PmtPasteUtf8(e, c.pasted.c_str()));
    }
    EXPECT_EQ(PmtText(e), c.after);
    EXPECT_EQ(PmtAlarms() - before, 0u);
  }
  // The default limit: 16 Cyrillic letters are 32 bytes.
  HWND fresh = Entry(client, 414);
  ASSERT_TRUE(PmtTypeUtf8(fresh, Repeat(cyr, 17).c_str()));
  EXPECT_EQ(PmtText(fresh), Repeat(cyr, 16));
  // A text the program sets is kept whole and becomes the limit.
  const std::string set = Repeat(cjk, 20);
  ASSERT_TRUE(WinSetWindowText(fresh, set.c_str()));
  EXPECT_EQ(PmtText(fresh), set);
  EXPECT_TRUE(WinSendMsg(fresh, EM_SETSEL, MPFROM2SHORT(30, 30), nullptr));
  ASSERT_TRUE(PmtTypeUtf8(fresh, "a"));
  EXPECT_EQ(PmtText(fresh), set);
  WinDestroyWindow(frame);
}

TEST_F(PmCodepage1208, SpinButtonTextLimitCountsBytes) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND spin = Control(client, WC_SPINBUTTON, "", SPBS_MASTER | SPBS_NUMERICONLY | WS_VISIBLE | WS_TABSTOP, 10, 10,
                      120, 24, 601);
  WinSendMsg(spin, SPBM_SETTEXTLIMIT, MPFROMSHORT(3), nullptr);
  ASSERT_TRUE(PmtType(spin, "12345"));
  EXPECT_EQ(PmtText(spin), "123");
  ASSERT_TRUE(PmtType(spin, "9"));
  ASSERT_TRUE(PmtPasteUtf8(spin, "4567"));
  EXPECT_EQ(PmtText(spin), "9");
  WinDestroyWindow(frame);
}

// Every way a text is copied into the program's buffer of cb bytes: at most
// cb - 1 bytes and a zero, and never the first bytes of a character.
TEST_F(PmCodepage1208, TextsCopiedIntoSmallBuffersEndAtACharacter) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND e = Entry(client);
  HWND list = Control(client, WC_LISTBOX, "", WS_VISIBLE, 10, 40, 300, 200, 501);
  for (const Name &n : kNames) {
    WinSetWindowText(e, n.text.c_str());
    WinSendMsg(list, LM_DELETEALL, nullptr, nullptr);
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(n.text.c_str()));
    for (size_t cb = 1; cb <= n.text.size() + 1; cb++) {
      SCOPED_TRACE(std::string(n.what) + ", " + std::to_string(cb) + " bytes");
      const std::string want = WholeCharactersIn(n.text, cb);
      std::string buf(cb + 8, '#');
      LONG got = WinQueryWindowText(e, static_cast<LONG>(cb), buf.data());
      EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(got)), want);
      EXPECT_EQ(buf[static_cast<size_t>(got)], '\0');
      EXPECT_EQ(buf[cb], '#');
      buf.assign(cb + 8, '#');
      got = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, cb), buf.data()));
      EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(got)), want);
      EXPECT_EQ(buf[cb], '#');
    }
  }
  WinDestroyWindow(frame);
}

// The resources hold code page 850 ("·", "©" in the info page, 850's 0xFA
// and 0xB8); in 1208 a loaded dialog shows them, and gives them, as UTF-8.
TEST_F(PmResourceTexts, LoadInTheProcessCodepage) {
  struct Case {
    ULONG cp;
    const char *text;
  } cases[] = {
      {850, "ZARVEL \xFA TVFS media companion \xFA \xB8 2026"},
      {1208, "ZARVEL \xC2\xB7 TVFS media companion \xC2\xB7 \xC2\xA9 2026"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp);
    InCodepage in(c.cp);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 300, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_EQ(PmtText(WinWindowFromID(dlg, 303)), c.text);
    EXPECT_EQ(PmtShownText(WinWindowFromID(dlg, 303)), "ZARVEL \xC2\xB7 TVFS media companion \xC2\xB7 \xC2\xA9 2026");
    char cut[9];
    EXPECT_EQ(WinQueryDlgItemText(dlg, 303, sizeof cut, cut), c.cp == 850 ? 8u : 7u);
    WinDestroyWindow(dlg);
  }
  // The string table: what each string is in 850, in UTF-8, at every load.
  InCodepage in(1208);
  for (ULONG id : {10002u, 10003u, 11000u, 11206u, 11255u}) {
    PCSZ cp850 = PmQueryString(id);
    ASSERT_NE(cp850, nullptr);
    for (int load = 0; load < 2; load++) {
      char buf[256];
      LONG got = WinLoadString(NULLHANDLE, NULLHANDLE, id, sizeof buf, buf);
      EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), zarvel::dos::Cp850ToUtf8(cp850)) << id;
    }
  }
}

TEST_F(PmCodepage1208, FontMetricsNameTheProcessCodepage) {
  HPS hps = WinGetPS(HWND_DESKTOP);
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
  WinReleasePS(hps);
  EXPECT_EQ(fm.usCodePage, 1208);
}

}  // namespace
}  // namespace pmtest
