#include "TypingLimit.h"

#include <QLineEdit>

namespace brisko {

TypingLimit::TypingLimit(QLineEdit* edit, int maxChars) : QValidator(edit), edit_(edit), maxChars_(maxChars) {
  edit->setValidator(this);
}

QValidator::State TypingLimit::validate(QString& input, int& /*pos*/) const {
  // The edit still holds its old text while the new one is validated, and the
  // current text itself is validated too (hasAcceptableInput).
  const bool fits = input.size() <= maxChars_ || input.size() <= edit_->text().size();
  return fits ? Acceptable : Invalid;
}

}  // namespace brisko
