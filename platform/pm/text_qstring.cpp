// The process code page <-> Unicode for Qt: code page 850 through the
// platform's one table, 1208 as UTF-8 that keeps even its invalid bytes.
#include "text_codepage.h"

#include <QList>

#include "dos/codepage.h"
#include "dos/cp850.h"
#include "dos/homefiles.h"

namespace zarvel::pm {
namespace {

// A byte of a 1208 text that is not part of valid UTF-8 (always 0x80 or
// above) stands as the lone low surrogate U+DC00 + byte: no valid text has
// one, so it turns back into the byte without doubt.
constexpr char16_t kByteEscape = 0xDC00;

QString Cp850Text(const char *pch, size_t cch) {
  QString out;
  out.reserve(static_cast<qsizetype>(cch));
  for (size_t i = 0; i < cch; i++) {
    auto b = static_cast<unsigned char>(pch[i]);
    out.append(b < 0x80 ? QChar(b) : QChar(static_cast<char16_t>(zarvel::dos::Cp850ToUnicode(b))));
  }
  return out;
}

// Decoded here, not by Qt, whose decoder drops a byte order mark at the start.
QString Utf8Text(const char *pch, size_t cch) {
  std::string_view text(pch, cch);
  QString out;
  out.reserve(static_cast<qsizetype>(cch));
  for (size_t i = 0; i < text.size();) {
    long ch = zarvel::dos::DecodeUtf8(text, i);
    if (ch < 0) {
      out += QChar(static_cast<char16_t>(kByteEscape + static_cast<unsigned char>(text[i++])));
    } else if (QChar::requiresSurrogates(static_cast<char32_t>(ch))) {
      out += QChar(QChar::highSurrogate(static_cast<char32_t>(ch)));
      out += QChar(QChar::lowSurrogate(static_cast<char32_t>(ch)));
    } else {
      out += QChar(static_cast<char16_t>(ch));
    }
  }
  return out;
}

std::string Cp850Bytes(const QString &text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (char32_t ch : text.toUcs4()) {
    int b = ch < 0x80 ? static_cast<int>(ch) : zarvel::dos::UnicodeToCp850(ch);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

// Runs without a lone surrogate go to Qt's encoder; an escape becomes its byte.
std::string Utf8Bytes(const QString &text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  qsizetype run = 0;  // the start of the characters not yet encoded
  auto encodeRun = [&](qsizetype end) {
    QByteArray utf8 = QStringView(text).sliced(run, end - run).toUtf8();
    out.append(utf8.constData(), static_cast<size_t>(utf8.size()));
  };
  for (qsizetype i = 0; i < text.size(); i += UnitsOfCharacter(text, i)) {
    char16_t u = text[i].unicode();
    if (!QChar::isSurrogate(u) || UnitsOfCharacter(text, i) == 2) continue;
    encodeRun(i);
    out += IsByteEscape(u) ? static_cast<char>(u - kByteEscape) : '?';
    run = i + 1;
  }
  encodeRun(text.size());
  return out;
}

// The bytes of the character at i (UnitsOfCharacter long) in the process
// code page: one in 850, and for an escape or a lone surrogate ('?').
size_t BytesOfCharacter(const QString &text, qsizetype i, qsizetype units) {
  if (!zarvel::dos::ProcessIsUtf8()) return 1;
  if (units == 2) return 4;
  char16_t u = text[i].unicode();
  return u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 1 : 3;
}

}  // namespace

bool IsByteEscape(char16_t u) { return u >= kByteEscape + 0x80 && u <= kByteEscape + 0xFF; }

qsizetype UnitsOfCharacter(const QString &text, qsizetype i) {
  return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

QString TextToQString(const char *pch, size_t cch) {
  return zarvel::dos::ProcessIsUtf8() ? Utf8Text(pch, cch) : Cp850Text(pch, cch);
}

QString TextToQString(const std::string &text) { return TextToQString(text.data(), text.size()); }

std::string QStringToText(const QString &text) {
  return zarvel::dos::ProcessIsUtf8() ? Utf8Bytes(text) : Cp850Bytes(text);
}

size_t TextBytes(const QString &text) { return ByteOfPosition(text, text.size()); }

qsizetype PositionOfByte(const QString &text, size_t offset) {
  qsizetype position = 0;
  size_t bytes = 0;
  while (position < text.size()) {
    qsizetype units = UnitsOfCharacter(text, position);
    bytes += BytesOfCharacter(text, position, units);
    if (bytes > offset) return position;
    position += units;
  }
  return position + static_cast<qsizetype>(offset - bytes);
}

size_t ByteOfPosition(const QString &text, qsizetype position) {
  position = std::clamp<qsizetype>(position, 0, text.size());
  size_t bytes = 0;
  for (qsizetype i = 0; i < position;) {
    qsizetype units = UnitsOfCharacter(text, i);
    bytes += BytesOfCharacter(text, i, units);
    i += units;
  }
  return bytes;
}

}  // namespace zarvel::pm
