// Code page 850, the program's texts, to and from Unicode for Qt. Every byte
// has its own character, so a text that went to Qt comes back unchanged.
#pragma once

#include <QString>

#include <string>

class QLineEdit;

namespace zarvel::pm {

QString Cp850ToUnicode(const char *pch, size_t cch);
QString Cp850ToUnicode(const std::string &text);
// Characters that code page 850 lacks become '?'.
std::string UnicodeToCp850(const QString &text);
// The byte of one character, or 0 when code page 850 lacks it.
unsigned char UnicodeCharToCp850(char32_t ch);
// The field refuses, with WinAlarm, any change that brings in a character
// code page 850 lacks.
void AcceptOnlyCp850(QLineEdit *field);

}  // namespace zarvel::pm
