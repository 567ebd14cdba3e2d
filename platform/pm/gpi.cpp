// A little GPI: presentation spaces of windows, font metrics and text boxes
// in the window's font, in pixels; painting inside WM_PAINT.
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <map>

#include "text_codepage.h"
#include "dos/codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Keeps a table of presentation spaces, each a handle tied to a window and a font name, and
// answers font, text box and fill requests through it. Painting starts in PaintWindow, which
// records the current WM_PAINT in t_paint and calls the window procedure. WinBeginPaint then
// creates the painter and attaches it to a space, WinFillRect draws through that space, and
// WinEndPaint detaches or drops it. The table is shared by all threads under g_psMutex, while
// t_paint belongs to one thread. Metrics need no painter, so they also work on spaces from
// WinGetPS.
constexpr HPS kFirstPs = 0x60000001;

struct PresentationSpace {
  HWND hwnd;
  std::string font;
  QPainter *painter = nullptr;  // set between WinBeginPaint and WinEndPaint in WM_PAINT
  int height = 0;               // of the window, to turn PM's y into Qt's
  bool fromBeginPaint = false;  // WinEndPaint releases it
};

// The WM_PAINT being delivered on this thread.
struct PaintContext {
  HWND hwnd;
  QWidget *widget;
  QRect rect;
  std::unique_ptr<QPainter> painter;
};
// Points at a PaintContext on the stack of PaintWindow, so it is set only while that call runs;
// null means no WM_PAINT is being delivered here.
thread_local PaintContext *t_paint = nullptr;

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
  std::string bytes = QStringToText(name);
  zarvel::dos::CopyCut(bytes, dest, FACESIZE);
}

bool PaintOf(HPS hps, QPainter *&painter, int &height) {
  std::lock_guard lock(g_psMutex);
  auto it = g_spaces.find(hps);
  if (it == g_spaces.end()) return false;
  painter = it->second.painter;
  height = it->second.height;
  return true;
}

bool ColourOf(LONG index, const QWidget *widget, QColor &colour) {
  // Indexed directly by colour number, so the order must follow the CLR_ values. Entry 0 is a
  // filler that is never read, because the lookup asks for index > 0.
  static const QColor table[] = {{}, Qt::blue, Qt::red, Qt::magenta, Qt::green, Qt::cyan, Qt::yellow, Qt::black,
                                 Qt::darkGray, Qt::darkBlue, Qt::darkRed, Qt::darkMagenta, Qt::darkGreen,
                                 Qt::darkCyan, QColor(128, 64, 0), Qt::lightGray};
  if (index == CLR_WHITE) colour = Qt::white;
  else if (index == CLR_BLACK) colour = Qt::black;
  else if (index == CLR_BACKGROUND) colour = widget ? widget->palette().color(QPalette::Window) : QColor(Qt::white);
  else if (index > 0 && index <= CLR_PALEGRAY) colour = table[index];
  else return false;
  return true;
}

}  // namespace

// Delivers WM_PAINT for the part rect (Qt coordinates) of the widget, from
// inside its paint event; a painter exists once the window begins painting.
void PaintWindow(HWND hwnd, QWidget *widget, const QRect &rect) {
  PaintContext ctx{hwnd, widget, rect, nullptr};
  // A window procedure may cause another paint before it returns, so the outer context is kept and
  // put back afterwards.
  PaintContext *outer = t_paint;
  t_paint = &ctx;
  CallWindowProc(hwnd, WM_PAINT, nullptr, nullptr);
  t_paint = outer;
  if (!ctx.painter) return;
  std::lock_guard lock(g_psMutex);
  // The painter dies with ctx when this function returns. Spaces that still point at it, because
  // WinEndPaint was not called, must let go of it first.
  for (auto &[hps, ps] : g_spaces)
    if (ps.painter == ctx.painter.get()) ps.painter = nullptr;
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
  if (!FindWindow(hwnd)) return NULLHANDLE;
  QPainter *painter = nullptr;
  int height = 0;
  RECTL paint{0, 0, 0, 0};
  // Only the window whose WM_PAINT is running gets a painter. For another window, or outside
  // WM_PAINT, the space has none and the reported rectangle is empty.
  if (t_paint && t_paint->hwnd == hwnd) {
    // Qt allows one active painter per widget, so a second WinBeginPaint in the same WM_PAINT
    // shares the first one.
    if (!t_paint->painter) {
      t_paint->painter = std::make_unique<QPainter>(t_paint->widget);
      t_paint->painter->setClipRect(t_paint->rect);
    }
    painter = t_paint->painter.get();
    height = t_paint->widget->height();
    const QRect &r = t_paint->rect;
    // PM counts y upwards and leaves the right and top edges out, while QRect's right() and
    // bottom() are the last pixels inside. In a window 100 high, a part with top 10 and height 20
    // has bottom() 29 and becomes yBottom 70, yTop 90.
    paint = RECTL{r.left(), height - r.bottom() - 1, r.right() + 1, height - r.top()};
  }
  if (prclPaint) *prclPaint = paint;
  std::string font = EffectiveFontName(hwnd);
  std::lock_guard lock(g_psMutex);
  // A space the program already holds for this window is reused and keeps its fromBeginPaint, so
  // WinEndPaint leaves one from WinGetPS alive. An unknown handle, or one of another window, gets
  // a new space instead.
  if (auto it = g_spaces.find(hps); hps != NULLHANDLE && it != g_spaces.end() && it->second.hwnd == hwnd) {
    it->second.painter = painter;
    it->second.height = height;
    return hps;
  }
  HPS made = g_nextPs++;
  g_spaces[made] = PresentationSpace{hwnd, font, painter, height, true};
  return made;
}

BOOL WinEndPaint(HPS hps) {
  std::lock_guard lock(g_psMutex);
  auto it = g_spaces.find(hps);
  if (it == g_spaces.end()) return FALSE;
  if (it->second.fromBeginPaint)
    g_spaces.erase(it);
  else
    it->second.painter = nullptr;
  return TRUE;
}

// Outside WM_PAINT nothing is drawn, as nothing on the window waits for it.
BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor) {
  QPainter *painter;
  int height;
  if (prcl == nullptr || !PaintOf(hps, painter, height)) return FALSE;
  QColor colour;
  // The colour is checked even when there is no painter, so an unknown index fails in both cases.
  // The painter's widget is needed for CLR_BACKGROUND, which takes the palette's window colour.
  if (!ColourOf(lColor, painter ? dynamic_cast<QWidget *>(painter->device()) : nullptr, colour)) return FALSE;
  // An empty or reversed rectangle draws nothing but still succeeds. The flip undoes the one in
  // WinBeginPaint: with height 100, yBottom 70 and yTop 90 give a Qt rectangle at y 10, 20 high.
  if (painter && prcl->xRight > prcl->xLeft && prcl->yTop > prcl->yBottom)
    painter->fillRect(QRect(prcl->xLeft, height - prcl->yTop, prcl->xRight - prcl->xLeft, prcl->yTop - prcl->yBottom),
                      colour);
  return TRUE;
}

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
  // Drops the size in front of the face: "10.Helv" has its dot at 2, so the face starts at 3.
  // Without a dot, npos + 1 wraps to 0 and the whole name is kept.
  std::string face = fontName.substr(std::min(fontName.size(), fontName.find('.') + 1));
  zarvel::dos::CopyCut(face, m.szFacename, FACESIZE);
  CopyName(m.szFamilyname, QFontInfo(font).family());
  m.usCodePage = static_cast<USHORT>(zarvel::dos::ProcessCodepage());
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
  // Copies no more than the caller's length, so a shorter buffer gets just the leading fields. The
  // length was checked to be positive, so the cast cannot wrap.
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
  // strnlen stops at a NUL, so a count longer than the string does not read past its end.
  LONG width = fm.horizontalAdvance(TextToQString(pchString, strnlen(pchString, static_cast<size_t>(lCount1))));
  LONG ascent = fm.ascent();
  LONG descent = fm.descent();
  // The order follows the TXTBOX_ indexes, with y upwards from the baseline. Ascent 12, descent 3
  // and width 40 give (0,12), (0,-3), (40,12), (40,-3) and (40,0); lCount2 of 2 returns only the
  // first two.
  const POINTL box[TXTBOX_COUNT] = {{0, ascent}, {0, -descent}, {width, ascent}, {width, -descent}, {width, 0}};
  std::memcpy(aptlPoints, box, sizeof(POINTL) * std::min<size_t>(static_cast<size_t>(lCount2), TXTBOX_COUNT));
  return TRUE;
}
