/*
 * Answers a lone --help or --version on standard output; with any further argument it prints
 * nothing and returns false, leaving the arguments to the caller.
 */
#include "HelpOrVersion.h"

#include <cstdio>

#include "Version.h"

namespace brisko {

bool AnswerHelpOrVersion(const std::vector<std::string>& args, std::string_view program, std::string_view usage) {
  if (args == std::vector<std::string>{"--help"}) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return true;
  }
  if (args == std::vector<std::string>{"--version"}) {
    std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), kVersion);
    return true;
  }
  return false;
}

}  // namespace brisko
