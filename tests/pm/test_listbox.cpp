// List boxes: the LM_ messages as one table of calls and answers, the
// selection made by a click and reported with LN_SELECT, searching, and
// texts in code page 850.
#include <cstring>

#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmListBox = PmTest;

// Makes the answer signed, so that negative answers such as LIT_NONE compare equal to the
// constants the tables expect.
LONG Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) {
  return static_cast<LONG>(LONGFROMMR(WinSendMsg(hwnd, msg, mp1, mp2)));
}

std::vector<std::string> Items(HWND list) {
  std::vector<std::string> items;
  for (LONG i = 0; i < PmtItemCount(list); i++) items.push_back(PmtItemText(list, i));
  return items;
}

// The client is both parent and owner, so it receives the notifications; the fixed id 202 is what
// the tests look for in them.
HWND List(HWND client, ULONG style = 0) {
  return WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP | style, 10, 10, 300, 200, client,
                         HWND_TOP, 202, nullptr, nullptr);
}

TEST_F(PmListBox, MessagesAnswerAsTheTableSays) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND list = List(client);
  // Writable arrays, because a message parameter is a pointer to non-const.
  char c[] = "C: - FAT", e[] = "E: - CDFS", d[] = "D: - ext4", x[] = "X:";
  // The steps share one list and each builds on what the earlier ones left, so their order matters
  // and a step added in between shifts the answers after it.
  struct Step {
    const char *what;
    ULONG msg;
    MPARAM mp1, mp2;
    LONG answer;
  } steps[] = {
      {"count of an empty list", LM_QUERYITEMCOUNT, nullptr, nullptr, 0},
      {"no selection", LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr, LIT_NONE},
      {"append", LM_INSERTITEM, MPFROMSHORT(LIT_END), c, 0},
      {"append", LM_INSERTITEM, MPFROMSHORT(LIT_END), e, 1},
      {"insert at 1", LM_INSERTITEM, MPFROMSHORT(1), d, 1},
      {"count", LM_QUERYITEMCOUNT, nullptr, nullptr, 3},
      {"text length", LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(2), nullptr, 9},
      {"search whole text", LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), e, 2},
      {"search is whole text only", LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), x, LIT_NONE},
      {"prefix search", LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), x, LIT_NONE},
      {"select", LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE), TRUE},
      {"selection", LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr, 2},
      {"select another", LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE), TRUE},
      {"single selection moved", LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr, 0},
      {"nothing after it", LM_QUERYSELECTION, MPFROMSHORT(0), nullptr, LIT_NONE},
      {"set text", LM_SETITEMTEXT, MPFROMSHORT(1), x, TRUE},
      {"set text out of range", LM_SETITEMTEXT, MPFROMSHORT(9), x, FALSE},
      {"delete returns the count left", LM_DELETEITEM, MPFROMSHORT(2), nullptr, 2},
      {"deselect", LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(FALSE), TRUE},
      {"none selected", LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr, LIT_NONE},
      {"sorted insert", LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), d, 1},
      {"insert at a bad index", LM_INSERTITEM, MPFROMSHORT(-7), d, LIT_ERROR},
  };
  for (const Step &s : steps) EXPECT_EQ(Send(list, s.msg, s.mp1, s.mp2), s.answer) << s.what;
  // C and E are appended and D goes between them; item 1 then becomes "X:" and E, at 2, is
  // deleted. The sorted insert puts D between C and X, and the insert at -7 must add nothing.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"C: - FAT", "D: - ext4", "X:"}));
  WinDestroyWindow(frame);
}

TEST_F(PmListBox, SearchRespectsCaseOnlyWhenAsked) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND list = List(client);
  for (const char *item : {"\\DATA", "\\DATA\\OLD", "\\data", "\\"})
    Send(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(item));
  // Searches start at the top, so the lowest matching index wins: without the case flag "\data"
  // stops at 0, with it only at 2. A lone "\" must give 3 although all items begin with it, since
  // the whole text has to match.
  struct Case {
    USHORT flags;
    const char *text;
    LONG index;
  } cases[] = {{LSS_CASESENSITIVE, "\\data", 2}, {LSS_CASESENSITIVE, "\\DATA", 0}, {0, "\\data", 0},
               {LSS_CASESENSITIVE, "\\Data", LIT_NONE}, {LSS_CASESENSITIVE, "\\", 3}, {LSS_SUBSTRING, "OLD", 1}};
  for (const Case &c : cases)
    EXPECT_EQ(Send(list, LM_SEARCHSTRING, MPFROM2SHORT(c.flags, LIT_FIRST), const_cast<char *>(c.text)), c.index)
        << c.text << " flags " << c.flags;
  WinDestroyWindow(frame);
}

TEST_F(PmListBox, AClickSelectsAndTellsTheOwner) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND list = List(client);
  for (const char *item : {"C:", "D:", "E:", "F:"}) Send(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(item));
  // Drops what creating and filling the list recorded, so that the comparison below sees only the
  // selections.
  ClearRecord();
  ASSERT_TRUE(PmtSelectItem(list, 2));
  EXPECT_EQ(PmtSelection(list), 2);
  ASSERT_TRUE(PmtSelectItem(list, 2));  // the same item again: no change, no message
  ASSERT_TRUE(PmtSelectItem(list, 0));
  Send(list, LM_SELECTITEM, MPFROMSHORT(3), MPFROMSHORT(TRUE));  // the program selects too
  Send(list, LM_INSERTITEM, MPFROMSHORT(0), const_cast<char *>("B:"));  // no selection change
  // The notification carries the list's id, the code and the list's handle, but not the item; that
  // is read from the list separately.
  Msg select{client, WM_CONTROL, S2(202, LN_SELECT), P(MPFROMHWND(list))};
  // One each for the click on 2, the click on 0 and the program's selection of 3.
  EXPECT_EQ(Notifications(client), (std::vector<Msg>{select, select, select}));
  // The selection stays with its text: "F:" was item 3 until "B:" went in at 0 and moved it to 4.
  EXPECT_EQ(PmtSelection(list), 4);
  ClearRecord();
  ASSERT_TRUE(PmtDoubleClickItem(list, 1));
  auto n = Notifications(client);
  // Stops here if nothing was reported, as back() on an empty vector is undefined. Only the last
  // notification is compared, which leaves room for others before LN_ENTER.
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back(), (Msg{client, WM_CONTROL, S2(202, LN_ENTER), P(MPFROMHWND(list))}));
  WinDestroyWindow(frame);
}

TEST_F(PmListBox, ItemTextsAreCutToTheBufferAndKeepCodePage850) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND list = List(client);
  char line[] = "E: - CDFS     \xFA mounted \xFA  64";
  Send(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), line);
  char buf[64];
  // The first parameter packs the item index with the buffer size, and the answer is the length
  // copied without the terminating null.
  EXPECT_EQ(Send(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), buf), static_cast<LONG>(std::strlen(line)));
  EXPECT_STREQ(buf, line);
  // A size of 5 leaves room for four characters and the null, although the buffer itself is
  // larger.
  EXPECT_EQ(Send(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, 5), buf), 4);
  EXPECT_STREQ(buf, "E: -");
  // The list has one item, so index 7 does not exist. The buffer still holds "E: -" from the call
  // before, so the empty string shows that a failed query clears it.
  EXPECT_EQ(Send(list, LM_QUERYITEMTEXT, MPFROM2SHORT(7, sizeof buf), buf), 0);
  EXPECT_STREQ(buf, "");
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
