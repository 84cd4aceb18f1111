#pragma once
// A limit on what the user can type into an edit field, like a Windows edit
// control's text limit.
//
// QLineEdit::setMaxLength also cuts texts that the program sets, so a stored
// value longer than the limit would be changed silently just by showing it.
// This validator only stops the user: typing or pasting may not make the text
// longer than the limit, while a longer text set by the program is kept and
// may still be shortened or edited without growing.

#include <QValidator>

class QLineEdit;

namespace brisko {

class TypingLimit : public QValidator {
  Q_OBJECT

 public:
  // Installs itself on `edit`, which owns it.
  TypingLimit(QLineEdit* edit, int maxChars);

  int maxChars() const { return maxChars_; }

  State validate(QString& input, int& pos) const override;

 private:
  const QLineEdit* edit_;
  int maxChars_;
};

}  // namespace brisko
