// The parsers of the three resource statements and of a whole source file:
//   DIALOG id, "title", x, y, cx, cy  [options]  BEGIN { CONTROL ... } END
//   STRINGTABLE BEGIN { id, "text" } END
//   ICON id, cx, cy  { COLOR "c", 0xAARRGGBB }  BEGIN { "row" } END
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model.h"
#include "token_stream.h"

// Appends what the source defines to out; throws RcError at the first fault.
void ParseResourceSource(const std::string &file, std::string_view source, ResourceSet &out);

DialogDef ParseDialog(TokenStream &ts);
void ParseStringTable(TokenStream &ts, std::vector<StringDef> &out);
IconDef ParseIcon(TokenStream &ts);

// Resource and control ids fit 16 bits, as window ids do.
uint32_t ExpectId(TokenStream &ts);

// FONT "8.Helv", FOREGROUND 0xRRGGBB or BACKGROUND 0xRRGGBB, each at most
// once per owner. False when the next token starts none of them.
bool ParsePresentationOption(TokenStream &ts, std::optional<std::string> &font,
                             Colour &foreground, Colour &background);
