// The generated tables: one control array per dialog, then the dialog,
// string and icon tables, each in id order.
#include "emit.h"

#include <cstdio>

namespace {

// Turns a resource set into the text of one C++ source file. EmitTables drives the work: control
// arrays come first because the dialog rows name them, then the dialog, string and icon tables,
// and last the spans over them. All lines pass through one Writer, whose count lets Resume end the
// #line mapping. Rows follow the order of the set, so it must be sorted and checked beforehand.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// digits is a minimum width: 0xFF with 6 digits gives 0x0000FF. The longest result, 0x and eight
// digits, fits buf with its terminator.
std::string Hex(uint32_t v, int digits) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(v));
  return buf;
}

// The terms WS_VISIBLE and 4 become "WS_VISIBLE | 4". An empty style still has to fill its place
// in the initializer, hence the 0.
std::string Style(const StyleExpr &style) {
  if (style.terms.empty()) return "0";
  std::string s;
  for (const auto &t : style.terms) s += (s.empty() ? "" : " | ") + t;
  return s;
}

std::string Font(const std::optional<std::string> &font) {
  return font ? CppLiteral(*font) : "nullptr";
}

// Gives four initializers whether or not a colour is set, so the fields after them keep their
// positions.
std::string Colours(const Colour &fg, const Colour &bg) {
  return std::string(fg.set ? "TRUE, " : "FALSE, ") + Hex(fg.rgb, 6) + ", " +
         (bg.set ? "TRUE, " : "FALSE, ") + Hex(bg.rgb, 6);
}

// For file names in #line directives: a\b.rc is written as "a\\b.rc". Bytes other than quotes and
// backslashes pass unchanged.
std::string Quoted(const std::string &file) {
  std::string s = "\"";
  for (char c : file) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

// Collects the output and knows its own line number, for the #line that
// hands the rest of the file back to the generated file's name.
class Writer {
 public:
  // text must be a single line without a break of its own, because the count grows by one per
  // call.
  void Line(const std::string &text) {
    out_ += text;
    out_ += '\n';
    lines_++;
  }
  void Place(const SourcePlace &place) { Line("#line " + std::to_string(place.line) + " " + Quoted(place.file)); }
  void Resume(const std::string &outputName) {
    Line("#line " + std::to_string(lines_ + 2) + " " + Quoted(outputName));
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  int lines_ = 0;
};

// Ids are unique within a table after CheckAndSort, so these names cannot collide.
std::string ControlsName(const DialogDef &d) { return "aControls" + std::to_string(d.id); }
std::string PixelsName(const IconDef &icon) { return "aPixels" + std::to_string(icon.id); }

void EmitControls(Writer &w, const DialogDef &d) {
  // C++ has no empty arrays; EmitDialogs writes "nullptr, 0" for such a dialog instead of the
  // array's name.
  if (d.controls.empty()) return;
  w.Line("const PMCONTROLTEMPLATE " + ControlsName(d) + "[] = {");
  for (const auto &c : d.controls) {
    w.Place(c.place);
    // An unquoted class goes out as an identifier for the compiler to resolve, a quoted one as a
    // string literal.
    w.Line("    {" + std::to_string(c.id) + ", " + (c.classQuoted ? CppLiteral(c.className) : c.className) +
           ", " + CppLiteral(c.text) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
           std::to_string(c.cx) + ", " + std::to_string(c.cy) + ", " + Style(c.style) + ", " +
           Font(c.font) + ", " + Colours(c.foreground, c.background) + "},");
  }
  w.Line("};");
}

void EmitDialogs(Writer &w, const ResourceSet &set) {
  if (set.dialogs.empty()) return;
  w.Line("const PMDIALOGTEMPLATE aDialogs[] = {");
  for (const auto &d : set.dialogs) {
    std::string controls = d.controls.empty()
                               ? "nullptr, 0"
                               : ControlsName(d) + ", " + std::to_string(d.controls.size());
    w.Place(d.place);
    w.Line("    {" + std::to_string(d.id) + ", " + CppLiteral(d.title) + ", " + std::to_string(d.x) + ", " +
           std::to_string(d.y) + ", " + std::to_string(d.cx) + ", " + std::to_string(d.cy) + ", " +
           Style(d.style) + ", " + Style(d.frame) + ", " + Font(d.font) + ", " +
           Colours(d.foreground, d.background) + ", " + controls + "},");
  }
  w.Line("};");
}

void EmitStrings(Writer &w, const ResourceSet &set) {
  if (set.strings.empty()) return;
  w.Line("const StringResource aStrings[] = {");
  for (const auto &s : set.strings) {
    w.Place(s.place);
    w.Line("    {" + std::to_string(s.id) + ", " + CppLiteral(s.text) + "},");
  }
  w.Line("};");
}

void EmitIcons(Writer &w, const ResourceSet &set) {
  if (set.icons.empty()) return;
  for (const auto &icon : set.icons) {
    w.Line("const uint32_t " + PixelsName(icon) + "[] = {");
    // Eight pixels to a line; the second bound on j ends a short last row, so 20 pixels give rows
    // of 8, 8 and 4.
    for (size_t i = 0; i < icon.argb.size(); i += 8) {
      std::string row = "   ";
      for (size_t j = i; j < i + 8 && j < icon.argb.size(); j++) row += " " + Hex(icon.argb[j], 8) + ",";
      w.Line(row);
    }
    w.Line("};");
  }
  w.Line("const PMICONRESOURCE aIcons[] = {");
  for (const auto &icon : set.icons) {
    w.Place(icon.place);
    w.Line("    {" + std::to_string(icon.id) + ", " + std::to_string(icon.cx) + ", " + std::to_string(icon.cy) +
           ", " + PixelsName(icon) + "},");
  }
  w.Line("};");
}

std::string Span(const char *type, const char *name, const char *array, bool empty) {
  return std::string("const std::span<const ") + type + "> " + name + (empty ? "{};" : std::string("{") + array + "};");
}

}  // namespace

std::string CppLiteral(const std::string &bytes) {
  std::string s = "\"";
  bool afterHex = false;
  for (char c : bytes) {
    // Without the cast a signed char would be sign-extended, and byte 0x81 would print as
    // \xFFFFFF81.
    auto byte = static_cast<unsigned char>(c);
    // A hex escape swallows every hex digit after it. Byte 0x81 followed by b is therefore written
    // "\x81" "b", which the compiler joins into two bytes.
    if (afterHex && IsHexDigit(c)) s += "\" \"";
    afterHex = false;
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      s += c;
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", byte);
      s += buf;
      afterHex = true;
    }
  }
  return s + "\"";
}

std::string EmitTables(const ResourceSet &set, const std::string &outputName) {
  Writer w;
  w.Line("// The program's resource tables, translated by zarvel_rc from the text");
  w.Line("// sources in resources/. Generated at build time: edit the sources instead.");
  w.Line("#include \"pm/pm.h\"");
  w.Line("#include \"pm/cnr.h\"");
  w.Line("#include \"resource_tables.h\"");
  w.Line("");
  w.Line("namespace zarvel::resources {");
  w.Line("namespace {");
  w.Line("");
  for (const auto &d : set.dialogs) EmitControls(w, d);
  EmitDialogs(w, set);
  EmitStrings(w, set);
  EmitIcons(w, set);
  // Without this, errors in the closing lines would be reported against the source of the last
  // record.
  w.Resume(outputName);
  w.Line("");
  w.Line("}  // namespace");
  w.Line("");
  // The spans stand outside the unnamed namespace to match the header's declarations, while the
  // arrays stay private to the generated file.
  w.Line(Span("PMDIALOGTEMPLATE", "dialogs", "aDialogs", set.dialogs.empty()));
  w.Line(Span("StringResource", "strings", "aStrings", set.strings.empty()));
  w.Line(Span("PMICONRESOURCE", "icons", "aIcons", set.icons.empty()));
  w.Line("");
  w.Line("}  // namespace zarvel::resources");
  return w.Take();
}
