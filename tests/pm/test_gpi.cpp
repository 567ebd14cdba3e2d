// GPI: presentation spaces of windows, font metrics and text boxes in the
// window's font, and system pointers.
#include <cstring>

#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmGpi = PmTest;

// Borrows a presentation space just long enough for the query and gives it back before returning,
// so callers hold nothing. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value; should the query fail, the caller goes on with the zeroed struct.
FONTMETRICS Metrics(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  FONTMETRICS fm{};
  EXPECT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
  EXPECT_TRUE(WinReleasePS(hps));
  return fm;
}

// The x of the concatenation point, where a following text would start, serves as the width. The
// terminating null is not counted, so "" asks about 0 characters.
LONG Width(HWND hwnd, const char *text) {
  HPS hps = WinGetPS(hwnd);
  POINTL box[TXTBOX_COUNT];
  EXPECT_TRUE(GpiQueryTextBox(hps, static_cast<LONG>(std::strlen(text)), text, TXTBOX_COUNT, box));
  WinReleasePS(hps);
  return box[TXTBOX_CONCAT].x;
}

// The length passed includes the terminating null: "8.Helv" goes in as 7 bytes.
void SetFont(HWND hwnd, const char *font) {
  WinSetPresParam(hwnd, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(font) + 1), const_cast<char *>(font));
}

TEST_F(PmGpi, MetricsFollowTheWindowsFont) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND child = WinCreateWindow(client, "Recorder", "", WS_VISIBLE, 0, 0, 10, 10, client, HWND_TOP, 1, nullptr, nullptr);
  SetFont(client, "8.Courier");
  FONTMETRICS courier = Metrics(child);  // inherited from the parent
  EXPECT_GT(courier.lAveCharWidth, 0);
  // In a fixed-pitch font every character advances equally, so maximum and average agree; the
  // proportional Helv below must differ.
  EXPECT_EQ(courier.lMaxCharInc, courier.lAveCharWidth);
  EXPECT_GE(courier.lMaxBaselineExt, courier.lMaxAscender + courier.lMaxDescender);
  EXPECT_STREQ(courier.szFacename, "Courier");
  SetFont(client, "8.Helv");
  FONTMETRICS helv = Metrics(child);
  EXPECT_GT(helv.lMaxCharInc, helv.lAveCharWidth);
  SetFont(client, "14.Helv");
  EXPECT_GT(Metrics(child).lMaxBaselineExt, helv.lMaxBaselineExt);
  WinDestroyWindow(frame);
}

TEST_F(PmGpi, TextBoxPointsDescribeTheText) {
  HWND client;
  HWND frame = MakeFrame(&client);
  SetFont(client, "8.Courier");
  FONTMETRICS fm = Metrics(client);
  HPS hps = WinGetPS(client);
  POINTL box[TXTBOX_COUNT];
  const char *tab = "Drive Q: [TVFS]";
  ASSERT_TRUE(GpiQueryTextBox(hps, 15, tab, TXTBOX_COUNT, box));
  EXPECT_EQ(box[TXTBOX_CONCAT].x, 15 * fm.lAveCharWidth);
  EXPECT_EQ(box[TXTBOX_CONCAT].y, 0);
  EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, box[TXTBOX_CONCAT].x);
  EXPECT_EQ(box[TXTBOX_TOPLEFT].x, 0);
  // Heights are measured from the baseline at y 0, upwards positive, hence the ascender above and
  // the negated descender below.
  EXPECT_EQ(box[TXTBOX_TOPLEFT].y, fm.lMaxAscender);
  EXPECT_EQ(box[TXTBOX_BOTTOMLEFT].y, -fm.lMaxDescender);
  // The count decides where the text ends, not the null: the same string now measures five
  // characters instead of 15.
  ASSERT_TRUE(GpiQueryTextBox(hps, 5, tab, TXTBOX_COUNT, box));  // only the first five
  EXPECT_EQ(box[TXTBOX_CONCAT].x, 5 * fm.lAveCharWidth);
  WinReleasePS(hps);
  SetFont(client, "8.Helv");
  EXPECT_LT(Width(client, "iiii"), Width(client, "WWWW"));
  EXPECT_EQ(Width(client, ""), 0);
  WinDestroyWindow(frame);
}

TEST_F(PmGpi, ReleasedOrBadPresentationSpacesFail) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HPS hps = WinGetPS(client);
  ASSERT_NE(hps, NULLHANDLE);
  EXPECT_TRUE(WinReleasePS(hps));
  EXPECT_FALSE(WinReleasePS(hps));
  FONTMETRICS fm;
  POINTL box[TXTBOX_COUNT];
  // A handle already released, the null handle and a made-up number must all be turned down.
  for (HPS bad : {hps, HPS{0}, HPS{12345}}) {
    EXPECT_FALSE(GpiQueryFontMetrics(bad, sizeof fm, &fm));
    EXPECT_FALSE(GpiQueryTextBox(bad, 1, "x", TXTBOX_COUNT, box));
  }
  WinDestroyWindow(frame);
  EXPECT_EQ(WinGetPS(frame), NULLHANDLE);
}

TEST_F(PmGpi, SystemPointersAreDistinctHandles) {
  HPOINTER file = WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE);
  HPOINTER folder = WinQuerySysPointer(HWND_DESKTOP, SPTR_FOLDER, FALSE);
  EXPECT_NE(file, NULLHANDLE);
  EXPECT_NE(folder, NULLHANDLE);
  EXPECT_NE(file, folder);
  // Asking again for the same pointer must give the same handle, not a new one.
  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE), file);
  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 9999, FALSE), NULLHANDLE);
}

}  // namespace
}  // namespace pmtest
