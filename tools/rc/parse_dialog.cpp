// DIALOG: the frame of a dialog template and its controls in order.
#include <set>

#include "parse.h"
#include "style_names.h"

namespace {

// Reads a DIALOG statement from the shared TokenStream, each function consuming its own part and
// leaving the rest to its caller. ParseDialog takes the fixed fields, then options in any order
// until ParseFrameOption returns false, then the controls between BEGIN and END. Values are
// checked as they are read, and a fault is raised through Fail or FailAt.
constexpr int32_t kMaxUnits = 32767;  // dialog units

void ExpectRectangle(TokenStream &ts, int32_t &x, int32_t &y, int32_t &cx, int32_t &cy) {
  x = ts.ExpectCoordinate("x", kMaxUnits);
  ts.ExpectComma();
  y = ts.ExpectCoordinate("y", kMaxUnits);
  ts.ExpectComma();
  // Noted before the width is consumed, since the height may stand on a later line and the error
  // should point at the width.
  int line = ts.Peek().line;
  cx = ts.ExpectCoordinate("width", kMaxUnits);
  ts.ExpectComma();
  cy = ts.ExpectCoordinate("height", kMaxUnits);
  if (cx == 0 || cy == 0) ts.FailAt(line, "width and height must be above 0");
}

std::string ExpectClass(TokenStream &ts, bool &quoted) {
  // The flag ends up in ControlDef, where the emitter uses it to choose between a literal and an
  // identifier. A quoted name need only be non-empty; a bare one must be known.
  quoted = ts.AtKind(TokenKind::Text);
  if (quoted) {
    std::string name = ts.Next().text;
    if (name.empty()) ts.Fail("a class name must not be empty");
    return name;
  }
  if (!ts.AtKind(TokenKind::Name) || !IsKnownClass(ts.Peek().text)) {
    ts.Fail("expected a control class (WC_STATIC, WC_BUTTON, ...) or a quoted class name");
  }
  return ts.Next().text;
}

// CONTROL id, class, "text", x, y, cx, cy, style [FONT ..] [FOREGROUND ..] [BACKGROUND ..]
ControlDef ParseControl(TokenStream &ts) {
  ControlDef c;
  c.place = ts.Place();
  ts.ExpectKeyword("CONTROL");
  c.id = ExpectId(ts);
  ts.ExpectComma();
  c.className = ExpectClass(ts, c.classQuoted);
  ts.ExpectComma();
  c.text = ts.ExpectText("the control's text");
  ts.ExpectComma();
  ExpectRectangle(ts, c.x, c.y, c.cx, c.cy);
  ts.ExpectComma();
  c.style = ParseStyle(ts, ControlStylePrefixes(c));
  while (ParsePresentationOption(ts, c.font, c.foreground, c.background)) {
  }
  return c;
}

bool ParseFrameOption(TokenStream &ts, DialogDef &d) {
  auto styleOnce = [&](const char *keyword, StyleExpr &style,
                       const std::vector<std::string_view> &prefixes) {
    // A style counts as given once it has terms, so no separate flag is kept.
    if (!style.terms.empty()) ts.Fail(std::string(keyword) + " given twice");
    ts.Next();
    style = ParseStyle(ts, prefixes);
  };
  if (ts.AtKeyword("STYLE")) {
    styleOnce("STYLE", d.style, DialogStylePrefixes());
    return true;
  }
  if (ts.AtKeyword("FRAME")) {
    styleOnce("FRAME", d.frame, FramePrefixes());
    return true;
  }
  return ParsePresentationOption(ts, d.font, d.foreground, d.background);
}

}  // namespace

DialogDef ParseDialog(TokenStream &ts) {
  DialogDef d;
  d.place = ts.Place();
  ts.ExpectKeyword("DIALOG");
  d.id = ExpectId(ts);
  ts.ExpectComma();
  d.title = ts.ExpectText("the title");
  ts.ExpectComma();
  ExpectRectangle(ts, d.x, d.y, d.cx, d.cy);
  while (ParseFrameOption(ts, d)) {
  }
  if (!ts.AtKeyword("BEGIN")) ts.Fail("expected STYLE, FRAME, FONT, FOREGROUND, BACKGROUND or BEGIN");
  ts.Next();
  // Control ids need to be unique only within their dialog; CheckAndSort does not look at them.
  std::set<uint32_t> ids;
  while (!ts.AtKeyword("END")) {
    // Also ends the loop when the source stops without END, as the End token is no CONTROL.
    if (!ts.AtKeyword("CONTROL")) ts.Fail("expected CONTROL or END");
    ControlDef c = ParseControl(ts);
    if (!ids.insert(c.id).second) {
      // By now the stream is past the control, so the line comes from its recorded place.
      ts.FailAt(c.place.line, "control id " + std::to_string(c.id) + " appears twice in dialog " +
                                  std::to_string(d.id));
    }
    d.controls.push_back(std::move(c));
  }
  ts.Next();
  return d;
}
