// ICON: a pixel map written as rows of palette characters, one quoted row
// per line, and the palette that gives each character its ARGB colour.
#include <cstdio>
#include <map>

#include "parse.h"

namespace {

// Turns an ICON statement into an IconDef: the size first, then the palette, then the rows. Each
// row is looked up in the palette as it is read, so the COLOR entries must come before BEGIN. The
// pixels end up in icon.argb row by row in source order, cx times cy of them. A fault throws, so
// no partly filled icon is returned.
constexpr int32_t kMaxIconSide = 256;

// The key of a palette entry: one printable ASCII character.
char ExpectPaletteKey(TokenStream &ts) {
  int line = ts.Peek().line;
  std::string key = ts.ExpectText("a palette character");
  if (key.size() != 1 || static_cast<unsigned char>(key[0]) >= 0x80) {
    ts.FailAt(line, "a palette entry is one ASCII character");
  }
  return key[0];
}

std::string Shown(char c) {
  auto byte = static_cast<unsigned char>(c);
  // A tab, say, is shown as "byte 0x09", which keeps control characters and bytes above ASCII out
  // of the message.
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  char buf[16];
  snprintf(buf, sizeof buf, "byte 0x%02X", byte);
  return buf;
}

}  // namespace

IconDef ParseIcon(TokenStream &ts) {
  IconDef icon;
  icon.place = ts.Place();
  ts.ExpectKeyword("ICON");
  icon.id = ExpectId(ts);
  ts.ExpectComma();
  int line = ts.Peek().line;
  icon.cx = ts.ExpectCoordinate("width", kMaxIconSide);
  ts.ExpectComma();
  icon.cy = ts.ExpectCoordinate("height", kMaxIconSide);
  // ExpectCoordinate checks only the upper limit, so zero has to be refused here.
  if (icon.cx == 0 || icon.cy == 0) ts.FailAt(line, "an icon's width and height must be above 0");

  std::map<char, uint32_t> palette;
  while (ts.AtKeyword("COLOR")) {
    ts.Next();
    int keyLine = ts.Peek().line;
    char key = ExpectPaletteKey(ts);
    ts.ExpectComma();
    uint32_t argb = ts.ExpectNumber("a colour 0xAARRGGBB");
    if (!palette.emplace(key, argb).second) {
      ts.FailAt(keyLine, "palette character " + Shown(key) + " defined twice");
    }
  }
  if (!ts.AtKeyword("BEGIN")) ts.Fail("expected COLOR or BEGIN");
  ts.Next();

  int32_t rows = 0;
  while (!ts.AtKeyword("END")) {
    int rowLine = ts.Peek().line;
    std::string row = ts.ExpectText("a row of pixels");
    // Counting before the pixels are stored keeps icon.argb within cx times cy: with a height of
    // 2, the third row fails here.
    if (++rows > icon.cy) ts.FailAt(rowLine, "more than " + std::to_string(icon.cy) + " rows");
    if (row.size() != static_cast<size_t>(icon.cx)) {
      ts.FailAt(rowLine, "row has " + std::to_string(row.size()) + " pixels, the icon is " +
                             std::to_string(icon.cx) + " wide");
    }
    for (char c : row) {
      auto it = palette.find(c);
      if (it == palette.end()) {
        ts.FailAt(rowLine, "pixel " + Shown(c) + " is not in the palette");
      }
      icon.argb.push_back(it->second);
    }
  }
  // Surplus rows have failed in the loop, so only too few can get here.
  if (rows != icon.cy) {
    ts.Fail("the icon has " + std::to_string(rows) + " rows, it is " + std::to_string(icon.cy) + " high");
  }
  ts.Next();
  return icon;
}
