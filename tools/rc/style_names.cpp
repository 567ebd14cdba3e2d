// Style expressions and the names each place of a resource accepts.
#include "style_names.h"

#include <algorithm>
#include <string>

namespace {

// Checks style expressions by the prefix of each name. The caller picks the prefix list for a
// dialog, a frame or a control, and ParseStyle takes numbers as well as names whose part before
// the first '_' is in that list. The class table both supplies a control's extra prefixes and
// decides which classes are known. Terms are kept as text and not evaluated.
struct ClassStyles {
  std::string_view className;
  std::vector<std::string_view> prefixes;
};

const std::vector<ClassStyles> &Classes() {
  static const std::vector<ClassStyles> classes = {
      {"WC_STATIC", {"SS", "DT"}},      {"WC_BUTTON", {"BS"}},
      {"WC_ENTRYFIELD", {"ES"}},        {"WC_LISTBOX", {"LS"}},
      {"WC_COMBOBOX", {"CBS"}},         {"WC_SPINBUTTON", {"SPBS"}},
      {"WC_CONTAINER", {"CCS"}},        {"WC_NOTEBOOK", {"BKS"}},
      {"WC_MLE", {"MLS"}},
  };
  return classes;
}

bool IsStyleName(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

std::string Joined(const std::vector<std::string_view> &prefixes) {
  std::string s;
  // WS and FS become "WS_, FS_".
  for (auto p : prefixes) s += (s.empty() ? "" : ", ") + std::string(p) + "_";
  return s;
}

}  // namespace

bool IsKnownClass(std::string_view className) {
  return std::any_of(Classes().begin(), Classes().end(),
                     [&](const ClassStyles &c) { return c.className == className; });
}

std::vector<std::string_view> DialogStylePrefixes() { return {"WS", "FS"}; }
std::vector<std::string_view> FramePrefixes() { return {"FCF"}; }

std::vector<std::string_view> ControlStylePrefixes(const ControlDef &control) {
  std::vector<std::string_view> prefixes = {"WS"};
  // A quoted class is not looked up, so even "WC_BUTTON" in quotes gets WS_ names only.
  if (control.classQuoted) return prefixes;
  for (const auto &c : Classes()) {
    if (c.className == control.className) {
      prefixes.insert(prefixes.end(), c.prefixes.begin(), c.prefixes.end());
    }
  }
  return prefixes;
}

StyleExpr ParseStyle(TokenStream &ts, const std::vector<std::string_view> &prefixes) {
  StyleExpr style;
  for (;;) {
    const Token &t = ts.Peek();
    if (t.kind == TokenKind::Number) {
      style.terms.push_back(t.text);
    } else if (t.kind == TokenKind::Name) {
      // For BS_DEFAULT the bar is at 2 and the prefix is BS. Without a '_' substr takes the whole
      // word, so a bare WS would count as allowed; the npos test below refuses it, and the size
      // test refuses "WS_" with nothing after it.
      auto bar = t.text.find('_');
      std::string_view prefix = std::string_view(t.text).substr(0, bar);
      bool allowed = std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
      if (!IsStyleName(t.text) || bar == std::string::npos || bar + 1 == t.text.size() || !allowed) {
        ts.Fail("style " + t.text + " does not belong here: expected a name beginning with " +
                Joined(prefixes) + " or a number");
      }
      style.terms.push_back(t.text);
    } else {
      ts.Fail("expected a style name or number");
    }
    ts.Next();
    if (!ts.AtKind(TokenKind::Bar)) return style;
    // Past a '|' the loop demands another term, so an expression cannot end in one.
    ts.Next();
  }
}
