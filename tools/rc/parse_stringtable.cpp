// STRINGTABLE: id, "text" pairs between BEGIN and END.
#include "parse.h"

// Appends a StringDef to out for each id and text pair, in source order; pairs read before a
// failure stay there.
void ParseStringTable(TokenStream &ts, std::vector<StringDef> &out) {
  ts.ExpectKeyword("STRINGTABLE");
  ts.ExpectKeyword("BEGIN");
  while (!ts.AtKeyword("END")) {
    StringDef s;
    s.place = ts.Place();
    if (!ts.AtKind(TokenKind::Number)) ts.Fail("expected a string id or END");
    s.id = ExpectId(ts);
    ts.ExpectComma();
    s.text = ts.ExpectText("the string");
    out.push_back(std::move(s));
  }
  ts.Next();
}
