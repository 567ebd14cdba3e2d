// The program's texts, in the process code page (850 or 1208), to and from
// Unicode for Qt, and the rules of the text fields that take them. Any text
// that went to Qt comes back as the same bytes: in 850 every byte has its own
// character; in 1208 a byte that is not part of valid UTF-8 travels as a
// lone surrogate of its own (U+DC80 to U+DCFF) and turns back into itself.
#pragma once

#include <QString>

#include <string>

class QLineEdit;

namespace zarvel::pm {

QString TextToQString(const char *pch, size_t cch);
QString TextToQString(const std::string &text);
// In 850, characters that the code page lacks become '?'; in 1208 so does
// a lone surrogate that stands for no byte.
std::string QStringToText(const QString &text);
// The length of QStringToText(text) in bytes.
size_t TextBytes(const QString &text);
// Places in a text: Qt counts UTF-16 units, the program bytes of the
// process code page. An offset inside a character stands for its start;
// past the end each byte counts as one place.
qsizetype PositionOfByte(const QString &text, size_t offset);
size_t ByteOfPosition(const QString &text, qsizetype position);
// Whether a UTF-16 unit is the escape of a byte that is not UTF-8.
bool IsByteEscape(char16_t u);
// The UTF-16 units of the character at i: 2 for a surrogate pair, else 1
// (a lone surrogate, an escape among them, is a character of its own).
qsizetype UnitsOfCharacter(const QString &text, qsizetype i);

// The field refuses, with WinAlarm, any change that brings in a character
// the process code page lacks (in 1208 only a lone surrogate, which is no
// character). Its text limit counts bytes of the process code page: in 850
// it is the field's maximum length, so a paste is cut to fit, a character
// being a byte; in 1208 a change that would pass it is refused whole, so
// that no character is ever cut.
void AcceptOnlyCodepageText(QLineEdit *field);
void SetTextLimit(QLineEdit *field, int cbLimit);
int TextLimit(const QLineEdit *field);

}  // namespace zarvel::pm
