#include "CommandLine.h"

namespace brisko {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos;
}

// The program name is read as Windows reads it: quotes toggle, but
// backslashes are always literal, since a path may end in one.
std::size_t ReadProgramName(std::string_view text, std::size_t pos, std::string& name) {
  bool quoted = false;
  for (; pos < text.size() && (quoted || !IsBlank(text[pos])); ++pos) {
    if (text[pos] == '"') quoted = !quoted;
    else name += text[pos];
  }
  return pos;
}

// Reads one argument starting at `pos` (not a blank); returns where it ended.
std::size_t ReadArgument(std::string_view text, std::size_t pos, std::string& argument) {
  bool quoted = false;
  while (pos < text.size()) {
    std::size_t backslashes = 0;
    while (pos < text.size() && text[pos] == '\\') {
      ++backslashes;
      ++pos;
    }
    bool copyChar = true;
    if (pos < text.size() && text[pos] == '"') {
      if (backslashes % 2 == 0) {
        // Inside quotes, "" is one literal quote and quoting goes on.
        if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') ++pos;
        else {
          copyChar = false;
          quoted = !quoted;
        }
      }
      backslashes /= 2;
    }
    argument.append(backslashes, '\\');
    if (pos == text.size() || (!quoted && IsBlank(text[pos]))) break;
    if (copyChar) argument += text[pos];
    ++pos;
  }
  return pos;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::size_t pos = SkipBlanks(commandLine, 0);
  if (pos == commandLine.size()) return arguments;
  pos = ReadProgramName(commandLine, pos, arguments.emplace_back());
  for (pos = SkipBlanks(commandLine, pos); pos < commandLine.size(); pos = SkipBlanks(commandLine, pos))
    pos = ReadArgument(commandLine, pos, arguments.emplace_back());
  return arguments;
}

}  // namespace brisko
