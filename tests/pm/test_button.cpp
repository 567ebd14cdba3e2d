// Buttons: push buttons post WM_COMMAND to their owner; check boxes send
// WM_CONTROL BN_CLICKED and keep their state as their kind says; BM_
// messages set and read the state without notifying.
#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmButton = PmTest;

TEST_F(PmButton, PushButtonPostsWmCommandToItsOwnerNotItsParent) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND other = WinCreateWindow(HWND_OBJECT, "Recorder", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 9, nullptr, nullptr);
  HWND button = WinCreateWindow(client, WC_BUTTON, "~Ok", BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE | WS_TABSTOP, 10,
                                10, 80, 28, other, HWND_TOP, DID_OK, nullptr, nullptr);
  EXPECT_EQ(PmtShownText(button), "&Ok");
  ClearRecord();
  ASSERT_TRUE(PmtClick(button));
  WinSendMsg(button, BM_CLICK, nullptr, nullptr);
  PmtProcessMessages();
  EXPECT_TRUE(Notifications(client).empty());
  EXPECT_EQ(Notifications(other), (std::vector<Msg>{{other, WM_COMMAND, DID_OK, S2(CMDSRC_PUSHBUTTON, TRUE)},
                                                    {other, WM_COMMAND, DID_OK, S2(CMDSRC_PUSHBUTTON, FALSE)}}));
  // The command is posted: it waits in the queue until the loop takes it.
  ClearRecord();
  WinSendMsg(button, BM_CLICK, nullptr, nullptr);
  EXPECT_TRUE(Notifications(other).empty());
  QMSG qmsg;
  ASSERT_TRUE(WinPeekMsg(hab_, &qmsg, other, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  WinDestroyWindow(frame);
}

TEST_F(PmButton, DisabledOrHiddenButtonsTakeNoClick) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND button = Control(client, WC_BUTTON, "Mount", BS_PUSHBUTTON | WS_VISIBLE, 10, 10, 80, 28, 203);
  WinEnableWindow(button, FALSE);
  ClearRecord();
  PmtClick(button);
  WinSendMsg(button, BM_CLICK, nullptr, nullptr);
  PmtProcessMessages();
  WinEnableWindow(button, TRUE);
  WinShowWindow(button, FALSE);
  EXPECT_FALSE(PmtClick(button));
  EXPECT_TRUE(Notifications(client).empty());
  WinDestroyWindow(frame);
}

// Each row: the kind of check box, and its state after each of three clicks.
TEST_F(PmButton, CheckBoxesChangeStateByKindAndReportEveryClick) {
  HWND client;
  HWND frame = MakeFrame(&client);
  struct Case {
    ULONG kind;
    ULONG states[3];
  } cases[] = {{BS_AUTOCHECKBOX, {1, 0, 1}}, {BS_CHECKBOX, {0, 0, 0}}, {BS_AUTO3STATE, {1, 2, 0}}};
  for (const Case &c : cases) {
    HWND box = Control(client, WC_BUTTON, "read", c.kind | WS_VISIBLE | WS_TABSTOP, 10, 10, 120, 24, 404);
    ClearRecord();
    for (ULONG expected : c.states) {
      ASSERT_TRUE(PmtToggleCheck(box));
      EXPECT_EQ(PmtCheckState(box), expected) << "kind " << c.kind;
    }
    std::vector<Msg> three(3, Msg{client, WM_CONTROL, S2(404, BN_CLICKED), P(MPFROMHWND(box))});
    EXPECT_EQ(Notifications(client), three);
    WinDestroyWindow(box);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmButton, SetCheckReturnsTheOldStateAndDoesNotNotify) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND box = Control(client, WC_BUTTON, "write", BS_AUTOCHECKBOX | WS_VISIBLE, 10, 10, 120, 24, 405);
  ClearRecord();
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_SETCHECK, MPFROMSHORT(1), nullptr)), 0);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)), 1);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_SETCHECK, MPFROMSHORT(0), nullptr)), 1);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)), 0);
  PmtProcessMessages();
  EXPECT_TRUE(Notifications(client).empty());
  // BM_CLICK acts like the user: the state changes and the owner hears it.
  WinSendMsg(box, BM_CLICK, nullptr, nullptr);
  EXPECT_EQ(PmtCheckState(box), 1u);
  EXPECT_EQ(Notifications(client), (std::vector<Msg>{{client, WM_CONTROL, S2(405, BN_CLICKED), P(MPFROMHWND(box))}}));
  WinDestroyWindow(frame);
}

TEST_F(PmButton, TextChangesShowOnTheButton) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND button = Control(client, WC_BUTTON, "Create", BS_PUSHBUTTON | WS_VISIBLE, 10, 10, 80, 28, 414);
  WinSetWindowText(button, "A & B \xFA");
  EXPECT_EQ(PmtText(button), "A & B \xFA");
  EXPECT_EQ(PmtShownText(button), "A && B \xC2\xB7");
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
