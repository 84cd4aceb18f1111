#pragma once
// brisko's side of the flows' questions and messages: the delete question
// asked on the terminal (or answered by --yes), the debug display and every
// outcome written to standard error in the manager's words.

#include <istream>
#include <ostream>
#include <string_view>

#include "FlowMessages.h"
#include "FlowOutcome.h"

namespace brisko::cli {

class TerminalMessages final : public FlowMessages {
 public:
  // `assumeYes`: the question counts as answered Yes (--yes). Otherwise it is
  // asked on `err` and answered from `in`, but only when `inputIsTerminal`:
  // from a script nobody could answer, and a delete must not go through on
  // whatever the script feeds in.
  TerminalMessages(std::istream& in, std::ostream& err, bool inputIsTerminal, bool assumeYes = false);

  bool ConfirmDelete(std::string_view portName) override;
  void ShowHubParams(std::string_view params) override;

  // Whether the last question was refused for want of a terminal.
  bool refusedWithoutTerminal() const { return refusedWithoutTerminal_; }

 private:
  std::istream& in_;
  std::ostream& err_;
  bool inputIsTerminal_;
  bool assumeYes_;
  bool refusedWithoutTerminal_ = false;
};

// "brisko: <text>", then the outcome's reasons as WriteReasons writes them;
// nothing for an outcome without text.
void WriteOutcome(std::ostream& err, const FlowOutcome& outcome);

// "brisko: <reason>" for each line of `reasons` (one reason a line, e.g. a
// bridge left out each), so that every line says whose it is.
void WriteReasons(std::ostream& err, std::string_view reasons);

// "brisko: <text>".
void WriteMessage(std::ostream& err, std::string_view text);

}  // namespace brisko::cli
