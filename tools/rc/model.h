// What the translator reads: dialog templates with their controls, string
// table entries and icons, each remembering where it was written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SourcePlace {
  std::string file;
  int line = 0;
};

// A style as written: names such as WS_VISIBLE and numbers, or-ed together.
// They are emitted as the same C++ expression.
struct StyleExpr {
  std::vector<std::string> terms;
};

struct Colour {
  bool set = false;
  uint32_t rgb = 0;
};

struct ControlDef {
  SourcePlace place;
  uint32_t id = 0;
  std::string className;   // a WC_* name, or a registered class when quoted
  bool classQuoted = false;
  std::string text;        // code page 850
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  StyleExpr style;
  std::optional<std::string> font;
  Colour foreground, background;
};

struct DialogDef {
  SourcePlace place;
  uint32_t id = 0;
  std::string title;       // code page 850
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  StyleExpr style;
  StyleExpr frame;
  std::optional<std::string> font;
  Colour foreground, background;
  std::vector<ControlDef> controls;
};

struct StringDef {
  SourcePlace place;
  uint32_t id = 0;
  std::string text;        // code page 850
};

struct IconDef {
  SourcePlace place;
  uint32_t id = 0;
  int32_t cx = 0, cy = 0;
  std::vector<uint32_t> argb;  // rows from the top
};

struct ResourceSet {
  std::vector<DialogDef> dialogs;
  std::vector<StringDef> strings;
  std::vector<IconDef> icons;
};
