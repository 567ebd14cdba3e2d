// Unicode forms of UTF-8 texts, from the system's ICU library.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::dos {

// Normalization form C of valid UTF-8: decomposed characters composed, so
// that "e" + U+0301 and U+00E9 are one text. Invalid UTF-8 comes back as it is.
std::string ComposedForm(std::string_view utf8);
// Every character of valid UTF-8 replaced by its simple case folding (one
// character for one: "Σ" and "ς" give "σ", "ß" stays).
std::string SimpleCaseFold(std::string_view utf8);

}  // namespace zarvel::dos
