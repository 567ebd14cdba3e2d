// Shared argument handling of the TVFS commands.
#include "toolargs.h"

#include <cstdio>

#include "dos/codepage.h"

namespace zarvel::tvtools {

std::optional<std::string> WordToText(std::string_view word) { return dos::Utf8ToText(word); }

std::optional<unsigned> PositionOption(std::string_view word) {
  // Prefix plus one to five digits, so v stays at or below 99999 and cannot overflow; a bare "-#"
  // yields nothing.
  if (word.size() < 3 || word.size() > 7 || word.substr(0, 2) != "-#") return std::nullopt;
  unsigned v = 0;
  for (char c : word.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits can still exceed the range: "-#65536" is refused only here.
  if (v > 65535) return std::nullopt;
  return v;
}

int Usage(const char *text) {
  std::fprintf(stderr, "usage: %s\n", text);
  // mediactl and mkdrivemap return this from main as their exit code.
  return 87;
}

}  // namespace zarvel::tvtools
