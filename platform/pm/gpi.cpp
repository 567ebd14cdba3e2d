// A little GPI: presentation spaces of windows, font metrics and text boxes
// in the window's font, in pixels.
#include <QFontMetrics>

#include <algorithm>
#include <cstring>
#include <map>

#include "cp850.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

constexpr HPS kFirstPs = 0x60000001;

struct PresentationSpace {
  HWND hwnd;
  std::string font;
};

std::mutex g_psMutex;
std::map<HPS, PresentationSpace> g_spaces;  // under g_psMutex
HPS g_nextPs = kFirstPs;

bool FontOf(HPS hps, std::string &font) {
  std::lock_guard lock(g_psMutex);
  auto it = g_spaces.find(hps);
  if (it == g_spaces.end()) return false;
  font = it->second.font;
  return true;
}

void CopyName(CHAR (&dest)[FACESIZE], const QString &name) {
  std::string bytes = UnicodeToCp850(name);
  size_t n = std::min<size_t>(bytes.size(), FACESIZE - 1);
  std::memcpy(dest, bytes.data(), n);
  dest[n] = '\0';
}

}  // namespace
}  // namespace zarvel::pm

using namespace zarvel::pm;

HPS WinGetPS(HWND hwnd) {
  if (hwnd != HWND_DESKTOP && !FindWindow(hwnd)) return NULLHANDLE;
  std::string font = hwnd == HWND_DESKTOP ? kDefaultFont : EffectiveFontName(hwnd);
  std::lock_guard lock(g_psMutex);
  HPS hps = g_nextPs++;
  g_spaces[hps] = PresentationSpace{hwnd, font};
  return hps;
}

BOOL WinReleasePS(HPS hps) {
  std::lock_guard lock(g_psMutex);
  return g_spaces.erase(hps) ? TRUE : FALSE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
  std::string fontName;
  if (pfmMetrics == nullptr || lMetricsLength <= 0 || !FontOf(hps, fontName)) return FALSE;
  QFont font = FontFromName(fontName);
  QFontMetrics fm(font);
  FONTMETRICS m{};
  std::string face = fontName.substr(std::min(fontName.size(), fontName.find('.') + 1));
  std::memcpy(m.szFacename, face.data(), std::min<size_t>(face.size(), FACESIZE - 1));
  CopyName(m.szFamilyname, QFontInfo(font).family());
  m.usCodePage = 850;
  m.lEmHeight = font.pixelSize();
  m.lXHeight = fm.xHeight();
  m.lMaxAscender = fm.ascent();
  m.lMaxDescender = fm.descent();
  m.lLowerCaseAscent = fm.xHeight();
  m.lLowerCaseDescent = fm.descent();
  m.lInternalLeading = std::max(0, fm.height() - font.pixelSize());
  m.lExternalLeading = std::max(0, fm.leading());
  m.lAveCharWidth = AverageCharWidth(font);
  m.lMaxCharInc = fm.maxWidth();
  m.lEmInc = fm.horizontalAdvance(QLatin1Char('M'));
  m.lMaxBaselineExt = fm.height();
  std::memcpy(pfmMetrics, &m, std::min<size_t>(sizeof m, static_cast<size_t>(lMetricsLength)));
  return TRUE;
}

// The box of the first lCount1 bytes of the text, relative to its start
// point on the baseline; TXTBOX_CONCAT is where the next text would start.
BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCSZ pchString, LONG lCount2, PPOINTL aptlPoints) {
  std::string fontName;
  if (pchString == nullptr || aptlPoints == nullptr || lCount1 < 0 || lCount2 <= 0 || !FontOf(hps, fontName))
    return FALSE;
  QFontMetrics fm(FontFromName(fontName));
  LONG width = fm.horizontalAdvance(Cp850ToUnicode(pchString, strnlen(pchString, static_cast<size_t>(lCount1))));
  LONG ascent = fm.ascent();
  LONG descent = fm.descent();
  const POINTL box[TXTBOX_COUNT] = {{0, ascent}, {0, -descent}, {width, ascent}, {width, -descent}, {width, 0}};
  std::memcpy(aptlPoints, box, sizeof(POINTL) * std::min<size_t>(static_cast<size_t>(lCount2), TXTBOX_COUNT));
  return TRUE;
}
