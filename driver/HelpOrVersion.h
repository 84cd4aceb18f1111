#pragma once
// The driver programs' two plain questions: "--help" or "--version" alone
// on the command line.

#include <string>
#include <string_view>
#include <vector>

namespace brisko {

// Prints `usage`, or "<program> <version>", to standard output when `args`
// (without the program name) is one of the two questions; whether it was.
bool AnswerHelpOrVersion(const std::vector<std::string>& args, std::string_view program, std::string_view usage);

}  // namespace brisko
