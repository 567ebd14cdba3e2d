// Code page 850 <-> Unicode for Qt, through the platform's one table.
#include "cp850.h"

#include <QList>

#include "dos/cp850.h"

namespace zarvel::pm {

QString Cp850ToUnicode(const char *pch, size_t cch) {
  QString out;
  out.reserve(static_cast<qsizetype>(cch));
  // A null pch is fine when cch is 0, as the loop then reads nothing.
  for (size_t i = 0; i < cch; i++) {
    // Plain char may be signed; without the cast a byte such as 0x82 would be negative and pass
    // for ASCII in the test below.
    auto b = static_cast<unsigned char>(pch[i]);
    out.append(b < 0x80 ? QChar(b) : QChar(static_cast<char16_t>(zarvel::dos::Cp850ToUnicode(b))));
  }
  return out;
}

QString Cp850ToUnicode(const std::string &text) { return Cp850ToUnicode(text.data(), text.size()); }

// 0 answers both for a missing character and for NUL itself, so callers that may meet NUL test ch
// as well.
unsigned char UnicodeCharToCp850(char32_t ch) {
  if (ch < 0x80) return static_cast<unsigned char>(ch);
  int b = zarvel::dos::UnicodeToCp850(ch);
  return b < 0 ? 0 : static_cast<unsigned char>(b);
}

std::string UnicodeToCp850(const QString &text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // toUcs4 joins surrogate pairs, so a character beyond 16 bits gives one '?' and not two.
  for (char32_t ch : text.toUcs4()) {
    unsigned char b = UnicodeCharToCp850(ch);
    out.push_back(static_cast<char>(b != 0 || ch == 0 ? b : '?'));
  }
  return out;
}

}  // namespace zarvel::pm
