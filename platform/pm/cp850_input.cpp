// Text fields take only what code page 850 can hold: a typed, pasted or
// dropped text with a character it lacks is refused as a whole, with the
// alarm, and the field stays as it was. Nothing is ever replaced by '?'.
#include <QLineEdit>
#include <QValidator>

#include "cp850.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

class Cp850Validator : public QValidator {
 public:
  using QValidator::QValidator;
  mutable bool refused = false;  // the last text asked about had such a character

  State validate(QString &text, int &) const override {
    for (char32_t ch : text.toUcs4())
      if (ch != 0 && UnicodeCharToCp850(ch) == 0) {
        refused = true;
        return Invalid;
      }
    return Acceptable;
  }
};

}  // namespace

// The field tells of every change it refused (the text limit as well);
// only those refused for their characters sound the alarm.
void AcceptOnlyCp850(QLineEdit *field) {
  auto *validator = new Cp850Validator(field);
  field->setValidator(validator);
  QObject::connect(field, &QLineEdit::inputRejected, validator, [validator] {
    if (!validator->refused) return;
    validator->refused = false;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
  });
}

}  // namespace zarvel::pm
