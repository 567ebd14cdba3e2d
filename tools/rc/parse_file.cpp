// A resource source file: any sequence of DIALOG, STRINGTABLE and ICON
// statements, and the pieces they share.
#include "parse.h"

#include <cctype>

#include "lexer.h"

namespace {

// "8.Helv": a point size, a dot and a face name.
bool IsFontName(const std::string &font) {
  // Only the first dot separates, so a face name may contain dots itself. "8.Helv" passes;
  // ".Helv", "8." and "Helv" do not.
  size_t dot = font.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == font.size()) return false;
  for (size_t i = 0; i < dot; i++) {
    // Text bytes above 0x7F may be negative as char, which isdigit does not accept.
    if (!isdigit(static_cast<unsigned char>(font[i]))) return false;
  }
  return true;
}

void ParseColour(TokenStream &ts, Colour &colour, const char *keyword) {
  // The set flag, not the value, marks a colour as given, so black (0) also counts.
  if (colour.set) ts.Fail(std::string(keyword) + " given twice");
  ts.Next();
  colour.set = true;
  colour.rgb = ts.ExpectRgb();
}

}  // namespace

uint32_t ExpectId(TokenStream &ts) {
  // Taken before the number is consumed, because the next token may be on another line.
  int line = ts.Peek().line;
  uint32_t id = ts.ExpectNumber("an id");
  if (id == 0 || id > 0xFFFF) ts.FailAt(line, "an id runs from 1 to 65535");
  return id;
}

bool ParsePresentationOption(TokenStream &ts, std::optional<std::string> &font,
                             Colour &foreground, Colour &background) {
  if (ts.AtKeyword("FONT")) {
    if (font) ts.Fail("FONT given twice");
    ts.Next();
    int line = ts.Peek().line;
    font = ts.ExpectText("a font such as \"8.Helv\"");
    if (!IsFontName(*font)) ts.FailAt(line, "a font is written as size.face, as in \"8.Helv\"");
    return true;
  }
  if (ts.AtKeyword("FOREGROUND")) {
    ParseColour(ts, foreground, "FOREGROUND");
    return true;
  }
  if (ts.AtKeyword("BACKGROUND")) {
    ParseColour(ts, background, "BACKGROUND");
    return true;
  }
  return false;
}

void ParseResourceSource(const std::string &file, std::string_view source, ResourceSet &out) {
  // The whole file is cut into tokens before any statement is parsed, so a malformed token near
  // the end is reported ahead of a grammar fault at the top.
  TokenStream ts(file, Tokenize(file, source));
  while (!ts.AtEnd()) {
    if (ts.AtKeyword("DIALOG")) {
      out.dialogs.push_back(ParseDialog(ts));
    } else if (ts.AtKeyword("STRINGTABLE")) {
      ParseStringTable(ts, out.strings);
    } else if (ts.AtKeyword("ICON")) {
      out.icons.push_back(ParseIcon(ts));
    } else {
      ts.Fail("expected DIALOG, STRINGTABLE or ICON");
    }
  }
}
