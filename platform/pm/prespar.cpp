// Presentation parameters: the font ("8.Helv", "8.Courier") and the
// foreground and background colours of a window, inherited from its parents
// as in PM (Qt passes fonts and palettes on to child widgets the same way).
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>

#include <cmath>
#include <cstring>

#include "pm_internal.h"

namespace zarvel::pm {

const char *const kDefaultFont = "9.WarpSans";

namespace {

bool Contains(const std::string &lower, const char *word) { return lower.find(word) != std::string::npos; }

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

QColor ColorFromRgb(ULONG rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The point size of Qt's own font where no desktop sets one.
constexpr double kPlainDesktopPoints = 9.0;

// How much larger than plain the desktop wants its text: a desktop that
// sets a larger application font gets PM's fonts larger by as much (and
// dialogs with them, their units being the font's). Never smaller: PM's
// sizes are the least. A desktop's scaling by dots per inch needs nothing
// here, as Qt scales whole windows for it.
double DesktopTextScale() {
  if (!QCoreApplication::instance()) return 1.0;
  double points = QApplication::font().pointSizeF();
  return points > kPlainDesktopPoints ? points / kPlainDesktopPoints : 1.0;
}

}  // namespace

// "<points>.<face>[.Bold][.Italic]": the PM faces map to the kinds of font
// every system has; the size becomes pixels at 96 dots per inch, larger as
// the desktop's text is larger.
QFont FontFromName(const std::string &fontNameSize) {
  int points = 0;
  size_t i = 0;
  while (i < fontNameSize.size() && std::isdigit(static_cast<unsigned char>(fontNameSize[i])))
    points = points * 10 + (fontNameSize[i++] - '0');
  if (points <= 0 || points > 200) points = 9;
  std::string face = Lower(i < fontNameSize.size() ? fontNameSize.substr(i + 1) : std::string());
  QFont font;
  if (Contains(face, "courier") || Contains(face, "mono") || Contains(face, "vio") || Contains(face, "fixed")) {
    font.setFamilies({"DejaVu Sans Mono", "Liberation Mono", "monospace"});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
  } else if (Contains(face, "tms rmn") || Contains(face, "times") || Contains(face, "roman")) {
    font.setFamilies({"DejaVu Serif", "Liberation Serif", "serif"});
    font.setStyleHint(QFont::Serif);
  } else {
    font.setFamilies({"DejaVu Sans", "Liberation Sans", "sans-serif"});
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(static_cast<int>(std::lround(points * 96 * DesktopTextScale() / 72)));
  // Whole-pixel advances, as PM's fonts have: a text is as wide as its
  // characters' widths added up.
  font.setHintingPreference(QFont::PreferFullHinting);
  if (Contains(face, "bold")) font.setBold(true);
  if (Contains(face, "italic")) font.setItalic(true);
  return font;
}

// The mean advance of the Latin letters, rounded: what texts of a dialog
// really take per character, so that the texts of a template fit.
LONG AverageCharWidth(const QFont &font) {
  static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  QFontMetrics fm(font);
  return (fm.horizontalAdvance(letters) + 26) / 52;
}

std::string EffectiveFontName(HWND hwnd) {
  std::lock_guard lock(TableMutex());
  for (int guard = 0; guard < 1000; guard++) {
    auto w = FindWindowLocked(hwnd);
    if (!w) break;
    if (!w->font.empty()) return w->font;
    hwnd = w->parent;
  }
  return kDefaultFont;
}

QFont EffectiveFont(HWND hwnd) { return FontFromName(EffectiveFontName(hwnd)); }

void ApplyPresParams(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w || !IsOwnerThread(*w)) return;
  QWidget *widget = w->widget;
  if (!widget) return;
  std::string font;
  bool fg, bg;
  ULONG rgbFg, rgbBg;
  HWND parent;
  {
    std::lock_guard lock(TableMutex());
    font = w->font;
    fg = w->hasForeground;
    bg = w->hasBackground;
    rgbFg = w->rgbForeground;
    rgbBg = w->rgbBackground;
    parent = w->parent;
  }
  // Top-level windows inherit nothing from Qt, so they get the PM default.
  if (!font.empty() || widget->isWindow() || parent == HWND_DESKTOP)
    widget->setFont(FontFromName(font.empty() ? EffectiveFontName(hwnd) : font));
  if (fg || bg) {
    QPalette pal = widget->palette();
    if (fg)
      for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, ColorFromRgb(rgbFg));
    if (bg)
      for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, ColorFromRgb(rgbBg));
    widget->setPalette(pal);
    if (bg) widget->setAutoFillBackground(true);
  }
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  auto w = FindWindow(hwnd);
  if (!w || pbParam == nullptr || cbParam == 0) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinSetPresParam(hwnd, id, cbParam, pbParam));
  {
    std::lock_guard lock(TableMutex());
    switch (id) {
      case PP_FONTNAMESIZE: {
        const char *p = static_cast<const char *>(pbParam);
        w->font.assign(p, strnlen(p, cbParam));
        break;
      }
      case PP_FOREGROUNDCOLOR:
      case PP_BACKGROUNDCOLOR: {
        if (cbParam < sizeof(ULONG)) return FALSE;
        ULONG rgb;
        std::memcpy(&rgb, pbParam, sizeof rgb);
        if (id == PP_FOREGROUNDCOLOR) {
          w->hasForeground = true;
          w->rgbForeground = rgb & 0xFFFFFF;
        } else {
          w->hasBackground = true;
          w->rgbBackground = rgb & 0xFFFFFF;
        }
        break;
      }
      default:
        return FALSE;
    }
  }
  ApplyPresParams(hwnd);
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
  return TRUE;
}

ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf,
                        ULONG /*fs*/) {
  if (pbBuf == nullptr || cbBuf == 0) return 0;
  std::lock_guard lock(TableMutex());
  for (int guard = 0; guard < 1000; guard++) {
    auto w = FindWindowLocked(hwnd);
    if (!w) return 0;
    for (ULONG id : {id1, id2}) {
      if (id == PP_FONTNAMESIZE && !w->font.empty()) {
        size_t n = std::min<size_t>(w->font.size(), cbBuf - 1);
        std::memcpy(pbBuf, w->font.data(), n);
        static_cast<char *>(pbBuf)[n] = '\0';
        if (pulId) *pulId = id;
        return static_cast<ULONG>(n + 1);
      }
      bool fg = id == PP_FOREGROUNDCOLOR && w->hasForeground;
      bool bg = id == PP_BACKGROUNDCOLOR && w->hasBackground;
      if ((fg || bg) && cbBuf >= sizeof(ULONG)) {
        ULONG rgb = fg ? w->rgbForeground : w->rgbBackground;
        std::memcpy(pbBuf, &rgb, sizeof rgb);
        if (pulId) *pulId = id;
        return sizeof(ULONG);
      }
    }
    hwnd = w->parent;
  }
  return 0;
}
