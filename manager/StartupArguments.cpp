/*
 * Searches the argument list in two independent passes: one for a request answered before any
 * window exists, one for the debug switch. Neither reports an argument it does not know.
 */
#include "StartupArguments.h"

#include <algorithm>

namespace {

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  // With both ends given, std::equal also compares lengths, so "mdebugx" fails. Only `text` is
  // lowered: `lowerWord` must be in lower case already.
  return std::equal(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

bool IsDebugSwitch(std::string_view argument) {
  // The empty check comes first because front() needs a character. "/MDebug" loses its slash and
  // matches.
  return !argument.empty() && (argument.front() == '-' || argument.front() == '/') &&
         EqualsIgnoringAsciiCase(argument.substr(1), "mdebug");
}

}  // namespace

EarlyRequest FindEarlyRequest(const std::vector<std::string_view>& arguments) {
  // Position decides: "--version --help" gives Version.
  for (const std::string_view argument : arguments) {
    if (argument == "--help") return EarlyRequest::Help;
    if (argument == "--version") return EarlyRequest::Version;
  }
  return EarlyRequest::None;
}

std::string HelpText() {
  return "Usage: BriskoManager [-mdebug]\n"
         "Keeps up to ten serial-to-TCP bridges and starts or stops the hub that serves them.\n"
         "\n"
         "  -mdebug, /mdebug   show the hub parameters before each start and the tools' output\n"
         "  --help             show this text and exit\n"
         "  --version          show the version and exit\n"
         "\n"
         "Other arguments are ignored. Needs a display; from a shell, brisko does the same\n"
         "(brisko --help).\n";
}

bool HasDebugSwitch(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return IsDebugSwitch(a); });
}
