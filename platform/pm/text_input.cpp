// Text fields take only what the process code page can hold: a typed,
// pasted or dropped text with a character it lacks is refused as a whole,
// with the alarm, and the field stays as it was. Nothing is ever replaced by
// '?'. In 850 the text limit is the field's own maximum length, a character
// being a byte; in 1208 the validator counts the bytes, and a change whose
// UTF-8 would pass the limit is refused whole, never cut.
#include <QLineEdit>
#include <QValidator>

#include <climits>

#include "text_codepage.h"
#include "dos/codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// The characters of a text, a lone surrogate standing for itself.
template <typename Visit>
bool EveryCharacter(const QString &text, Visit visit) {
  for (qsizetype i = 0; i < text.size();) {
    qsizetype units = UnitsOfCharacter(text, i);
    char32_t ch = units == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    if (!visit(ch)) return false;
    i += units;
  }
  return true;
}

class CodepageValidator : public QValidator {
 public:
  CodepageValidator(QObject *parent, bool utf8) : QValidator(parent), utf8(utf8) {}
  const bool utf8;                // the field counts UTF-8 bytes (made in 1208)
  int limit = INT_MAX;            // in 1208: the text limit in bytes
  mutable bool refused = false;   // the last text asked about had such a character

  State validate(QString &text, int &) const override {
    if (!EveryCharacter(text, [this](char32_t ch) { return Holds(ch); })) {
      refused = true;
      return Invalid;
    }
    if (utf8 && TextBytes(text) > static_cast<size_t>(limit)) return Invalid;
    return Acceptable;
  }

 private:
  // In 1208 the escape of a byte that is not UTF-8 (text_codepage.h) was
  // put there by the program and must pass: Qt no longer asks about the
  // changes to a text it once found invalid, and the limit would go unheld.
  bool Holds(char32_t ch) const {
    if (utf8 && ch <= 0xFFFF && IsByteEscape(static_cast<char16_t>(ch))) return true;
    return zarvel::dos::CodepageHolds(ch);
  }
};

CodepageValidator *ValidatorOf(const QLineEdit *field) {
  return field->findChild<CodepageValidator *>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

// The field tells of every change it refused (the text limit as well);
// only those refused for their characters sound the alarm.
void AcceptOnlyCodepageText(QLineEdit *field) {
  auto *validator = new CodepageValidator(field, zarvel::dos::ProcessIsUtf8());
  if (validator->utf8) {
    // Qt's own limit counts UTF-16 units and cuts a paste to fit.
    validator->limit = field->maxLength();
    field->setMaxLength(INT_MAX);
  }
  field->setValidator(validator);
  QObject::connect(field, &QLineEdit::inputRejected, validator, [validator] {
    if (!validator->refused) return;
    validator->refused = false;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
  });
}

void SetTextLimit(QLineEdit *field, int cbLimit) {
  if (CodepageValidator *v = ValidatorOf(field); v && v->utf8)
    v->limit = cbLimit;
  else
    field->setMaxLength(cbLimit);
}

int TextLimit(const QLineEdit *field) {
  const CodepageValidator *v = ValidatorOf(field);
  return v && v->utf8 ? v->limit : field->maxLength();
}

}  // namespace zarvel::pm
