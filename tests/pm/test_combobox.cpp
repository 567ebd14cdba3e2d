// Simple combo boxes: the list is open under the entry field, LM_ messages
// reach the list, picking an item (by click or LM_SELECTITEM) puts its text
// into the entry field, and the window text is the entry field's.
#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmComboBox = PmTest;

// Builds a simple combo box, 220 by 160 with id 402, on a Recorder client and checks that its
// entry field and list act as one control. The tests address the combo itself with LM_ and EM_
// messages and window text, then look at the text, the selection and the WM_CONTROL messages the
// client recorded. Fill supplies the four directories whose indexes the tests rely on.
HWND Combo(HWND client) {
  return WinCreateWindow(client, WC_COMBOBOX, "", CBS_SIMPLE | WS_VISIBLE | WS_GROUP | WS_TABSTOP, 10, 10, 220, 160,
                         client, HWND_TOP, 402, nullptr, nullptr);
}

void Fill(HWND combo) {
  // The order fixes the indexes: \CD\MUSIC is 1 and the bare backslash is 3.
  for (const char *dir : {"\\CD", "\\CD\\MUSIC", "\\DATA", "\\"})
    WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(dir));
}

TEST_F(PmComboBox, TheListIsOpenUnderTheEntryField) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND combo = Combo(client);
  HWND entry = WinWindowFromID(combo, CBID_EDIT);
  HWND list = WinWindowFromID(combo, CBID_LIST);
  ASSERT_NE(entry, NULLHANDLE);
  ASSERT_NE(list, NULLHANDLE);
  EXPECT_TRUE(PmtIsShown(entry));
  EXPECT_TRUE(PmtIsShown(list));
  SWP e, l;
  WinQueryWindowPos(entry, &e);
  WinQueryWindowPos(list, &l);
  // PM's y axis points up, so y + cy is the top edge, here level with the combo's height of 160.
  EXPECT_EQ(e.y + e.cy, 160);  // the entry field at the top
  EXPECT_EQ(l.y, 0);
  EXPECT_LE(l.y + l.cy, e.y);
  EXPECT_GT(l.cy, 2 * e.cy);
  WinSetWindowPos(combo, NULLHANDLE, 0, 0, 220, 300, SWP_SIZE);
  WinQueryWindowPos(entry, &e);
  EXPECT_EQ(e.y + e.cy, 300);
  WinDestroyWindow(frame);
}

TEST_F(PmComboBox, PickingAnItemPutsItsTextIntoTheEntryField) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND combo = Combo(client);
  Fill(combo);
  EXPECT_EQ(PmtItemCount(combo), 4);
  EXPECT_EQ(PmtText(combo), "");
  ClearRecord();
  ASSERT_TRUE(PmtSelectItem(combo, 1));
  EXPECT_EQ(PmtText(combo), "\\CD\\MUSIC");
  EXPECT_EQ(PmtSelection(combo), 1);
  auto n = Notifications(client);
  ASSERT_FALSE(n.empty());
  // Only the last message is pinned down; picking may send others before it.
  EXPECT_EQ(n.back(), (Msg{client, WM_CONTROL, S2(402, CBN_LBSELECT), P(MPFROMHWND(combo))}));

  auto found = static_cast<SHORT>(SHORT1FROMMR(
      WinSendMsg(combo, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), const_cast<char *>("\\"))));
  // The first three items also begin with a backslash, so answering 3 shows that the whole text is
  // compared, not a prefix.
  EXPECT_EQ(found, 3);
  WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(found), MPFROMSHORT(TRUE));
  EXPECT_EQ(PmtText(combo), "\\");
  WinDestroyWindow(frame);
}

TEST_F(PmComboBox, TypedTextIsTheComboBoxText) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND combo = Combo(client);
  Fill(combo);
  WinSendMsg(combo, EM_SETTEXTLIMIT, MPFROMSHORT(259), nullptr);
  ClearRecord();
  ASSERT_TRUE(PmtType(combo, "\\NEW\\DIRECTORY\\WITH\\A\\LONG\\NAME"));
  EXPECT_EQ(PmtText(combo), "\\NEW\\DIRECTORY\\WITH\\A\\LONG\\NAME");
  // The typed path equals none of the items, so no item counts as selected.
  EXPECT_EQ(PmtSelection(combo), LIT_NONE);
  auto n = Notifications(client);
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back(), (Msg{client, WM_CONTROL, S2(402, CBN_EFCHANGE), P(MPFROMHWND(combo))}));
  WinSetWindowText(combo, "\\DATA");
  char buf[1040];
  EXPECT_EQ(WinQueryWindowText(combo, sizeof buf, buf), 5);
  EXPECT_STREQ(buf, "\\DATA");
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
