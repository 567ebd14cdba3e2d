// DosConvertText: a text of one of the process's code pages in the other.
#include <cstring>
#include <string>
#include <string_view>

#include "codepage.h"
#include "cp850.h"
#include "homefiles.h"

namespace zarvel::dos {

namespace {

bool Known(ULONG cp) { return cp == kCodepage850 || cp == kCodepage1208; }

// The character of `text` at i, with i moved past it; -1 (and i moved past
// one byte) for a byte that is no character of the code page.
long NextCharacter(ULONG cp, std::string_view text, size_t &i) {
  if (cp == kCodepage850) return static_cast<long>(Cp850ToUnicode(static_cast<unsigned char>(text[i++])));
  size_t at = i;
  long ch = DecodeUtf8(text, i);
  if (ch < 0) i = at + 1;
  return ch;
}

// The character in the code page `cpTo`, appended to out; FALSE when that
// code page lacks it.
bool AppendCharacter(std::string &out, long ch, ULONG cpTo) {
  if (ch < 0) return false;
  if (cpTo == kCodepage1208) {
    AppendUtf8(out, static_cast<char32_t>(ch));
    return true;
  }
  int b = UnicodeToCp850(static_cast<char32_t>(ch));
  if (b < 0) return false;
  out += static_cast<char>(b);
  return true;
}

}  // namespace

}  // namespace zarvel::dos

APIRET DosConvertText(ULONG cpFrom, PCSZ pszText, ULONG cpTo, CHAR chSubst, PSZ pszOut, ULONG cbOut) {
  using namespace zarvel::dos;
  if (!pszOut || cbOut == 0) return ERROR_INVALID_PARAMETER;
  *pszOut = 0;
  if (!pszText || !Known(cpFrom) || !Known(cpTo)) return ERROR_INVALID_PARAMETER;
  std::string_view text(pszText);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    long ch = NextCharacter(cpFrom, text, i);
    if (AppendCharacter(out, ch, cpTo)) continue;
    if (!chSubst) return ERROR_INVALID_DATA;
    out += chSubst;
  }
  if (out.size() >= cbOut) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pszOut, out.c_str(), out.size() + 1);
  return NO_ERROR;
}
