/*
 * Asks the delete question on the terminal and writes messages to the error stream. Each message
 * line goes out through WriteMessage, while the prompt leaves its line open for the answer.
 */
#include "TerminalMessages.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace brisko::cli {

TerminalMessages::TerminalMessages(std::istream& in, std::ostream& err, bool inputIsTerminal, bool assumeYes)
    : in_(in), err_(err), inputIsTerminal_(inputIsTerminal), assumeYes_(assumeYes) {}

bool TerminalMessages::ConfirmDelete(std::string_view portName) {
  // Cleared first, so that a refusal of an earlier question does not linger.
  refusedWithoutTerminal_ = false;
  if (assumeYes_) return true;
  if (!inputIsTerminal_) {
    refusedWithoutTerminal_ = true;
    return false;
  }
  err_ << kDeleteQuestion << " (" << portName << ") [y/N] " << std::flush;
  std::string answer;
  // Input that ends before any character counts as No.
  if (!std::getline(in_, answer)) return false;
  std::ranges::transform(answer, answer.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The whole line must match: "YES" passes, while "yep", "y " and an empty line mean No.
  return answer == "y" || answer == "yes";
}

void TerminalMessages::ShowHubParams(std::string_view params) {
  WriteMessage(err_, "hub parameters:" + std::string(params));
}

void WriteMessage(std::ostream& err, std::string_view text) { err << "brisko: " << text << '\n'; }

void WriteReasons(std::ostream& err, std::string_view reasons) {
  std::size_t start = 0;
  for (std::size_t end = reasons.find('\n'); end != std::string_view::npos; end = reasons.find('\n', start)) {
    WriteMessage(err, reasons.substr(start, end - start));
    start = end + 1;
  }
  // The rest after the last newline: "a\nb" writes a in the loop and b here.
  WriteMessage(err, reasons.substr(start));
}

void WriteOutcome(std::ostream& err, const FlowOutcome& outcome) {
  if (outcome.text.empty()) return;
  WriteMessage(err, outcome.text);
  if (!outcome.reason.empty()) WriteReasons(err, outcome.reason);
}

}  // namespace brisko::cli
