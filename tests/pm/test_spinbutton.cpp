// Spin buttons: limits, the current value, SPBM_QUERYVALUE reading what is
// typed with and without updating, keys refused with the alarm, arrows, and
// SPBN_CHANGE for the user's changes only.
#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmSpinButton = PmTest;

// Makes the spin button that the tests share, with id 206 and the range 0 to 999. It is a child of
// client, so destroying the frame removes it as well.
HWND Spin(HWND client) {
  HWND spin = WinCreateWindow(client, WC_SPINBUTTON, "",
                              SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTCENTER | SPBS_FASTSPIN | WS_VISIBLE |
                                  WS_GROUP | WS_TABSTOP,
                              10, 10, 100, 26, client, HWND_TOP, 206, nullptr, nullptr);
  WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(999), MPFROMLONG(0));
  return spin;
}

// The value starts as 0xFFFFFFFF, which no test expects, so a query that writes nothing is
// noticed. The buffer size of 0 asks for a number instead of text, and how says whether the typed
// text updates the control.
ULONG Query(HWND spin, USHORT how, BOOL *ok = nullptr) {
  ULONG value = 0xFFFFFFFF;
  BOOL r = LONGFROMMR(WinSendMsg(spin, SPBM_QUERYVALUE, &value, MPFROM2SHORT(0, how))) ? TRUE : FALSE;
  if (ok) *ok = r;
  return value;
}

TEST_F(PmSpinButton, ValuesStayWithinTheLimits) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND spin = Spin(client);
  struct Case {
    LONG set;
    BOOL accepted;
    ULONG value;
  } cases[] = {{64, TRUE, 64}, {0, TRUE, 0}, {999, TRUE, 999}, {1000, FALSE, 999}, {-5, FALSE, 0}};
  // The rows run in order on one control. A value out of range is refused but still moves the
  // field to the nearer limit: -5 follows 999 and leaves 0, not 999.
  for (const Case &c : cases) {
    EXPECT_EQ(LONGFROMMR(WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(c.set), nullptr)), c.accepted) << c.set;
    EXPECT_EQ(Query(spin, SPBQ_DONOTUPDATE), c.value) << c.set;
  }
  // Both variables start with values other than the expected ones, so the query has to fill them.
  LONG upper = 0, lower = -1;
  WinSendMsg(spin, SPBM_QUERYLIMITS, &upper, &lower);
  EXPECT_EQ(upper, 999);
  EXPECT_EQ(lower, 0);
  EXPECT_FALSE(WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(0), MPFROMLONG(10)));
  WinDestroyWindow(frame);
}

TEST_F(PmSpinButton, QueryValueReadsWhatIsTyped) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND spin = Spin(client);
  WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(5), nullptr);
  // Typing replaces the 5 that was set, so the field holds 64 and not 564.
  ASSERT_TRUE(PmtType(spin, "64"));
  BOOL ok = FALSE;
  EXPECT_EQ(Query(spin, SPBQ_DONOTUPDATE, &ok), 64u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(PmtText(spin), "64");
  // A key that would leave the limits or the digits is refused and heard:
  // the field keeps what it had, and it is what a query reads.
  struct Case {
    const char *typed;
    const char *shown;
    ULONG alarms;
  } cases[] = {
      {"999", "999", 0}, {"5000", "500", 1}, {"10000", "100", 2}, {"12a", "12", 1}, {"x7", "7", 1},
  };
  // Alarms are counted as a difference because the counter runs on between rows. For 10000 the
  // field takes 100, then refuses two zeros, which makes two alarms. For x7 the refused letter
  // does not stop the 7 after it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    ULONG before = PmtAlarms();
    ASSERT_TRUE(PmtType(spin, c.typed));
    EXPECT_EQ(PmtShownText(spin), c.shown);
    EXPECT_EQ(PmtAlarms() - before, c.alarms);
    EXPECT_EQ(std::to_string(Query(spin, SPBQ_DONOTUPDATE, &ok)), c.shown);
    EXPECT_TRUE(ok);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmSpinButton, UserChangesAreReportedProgramChangesAreNot) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND spin = Spin(client);
  WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(10), nullptr);
  // Drops what creating the control and setting 10 recorded, so the check below sees the change to
  // 11 alone.
  ClearRecord();
  WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(11), nullptr);
  EXPECT_TRUE(Notifications(client).empty());
  WinSetFocus(HWND_DESKTOP, spin);
  PmtPressKey(spin, PMTKEY_UP);
  PmtPressKey(spin, PMTKEY_UP);
  // Two presses of the up arrow take 11 to 13, and each one must send its own SPBN_CHANGE to the
  // owner.
  EXPECT_EQ(Query(spin, SPBQ_DONOTUPDATE), 13u);
  Msg change{client, WM_CONTROL, S2(206, SPBN_CHANGE), P(MPFROMHWND(spin))};
  EXPECT_EQ(Notifications(client), (std::vector<Msg>{change, change}));
  // Spinning down by message moves three steps at once, from 13 to 10. It comes after the
  // notifications are compared, so only the value is checked here.
  WinSendMsg(spin, SPBM_SPINDOWN, MPFROMLONG(3), nullptr);
  EXPECT_EQ(Query(spin, SPBQ_DONOTUPDATE), 10u);
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
