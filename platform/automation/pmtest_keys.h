// Keystrokes as a keyboard delivers a text: ASCII as keys, any other
// character (one of four bytes too) as one key event with its text.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

// False when goOn said stop before a character.
inline bool PmtTypeKeys(QWidget *w, const QString &text, const std::function<bool()> &goOn = {}) {
  for (char32_t ch : text.toUcs4()) {
    if (goOn && !goOn()) return false;
    if (ch >= 0x20 && ch < 0x7F)
      QTest::keyClick(w, static_cast<char>(ch));
    else
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(&ch, 1), Qt::NoModifier);
  }
  return true;
}
