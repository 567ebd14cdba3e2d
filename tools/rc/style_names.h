// The style names a resource may use where: a dialog's style takes WS_ and
// FS_ names, its frame FCF_ names, a control WS_ names and those of its
// class. The names themselves are resolved by the C++ compiler.
#pragma once

#include <string_view>
#include <vector>

#include "model.h"
#include "token_stream.h"

bool IsKnownClass(std::string_view className);

std::vector<std::string_view> DialogStylePrefixes();
std::vector<std::string_view> FramePrefixes();
std::vector<std::string_view> ControlStylePrefixes(const ControlDef &control);

// NAME | NAME | 0x10 ...: at least one term; each name must be written in
// capitals and begin with one of the prefixes followed by '_'.
StyleExpr ParseStyle(TokenStream &ts, const std::vector<std::string_view> &prefixes);
