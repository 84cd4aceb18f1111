// The command-line splitter over any text, with two oracles:
// - a text without double quotes splits exactly at its runs of blanks and
//   tabs, since backslashes act only before a quote;
// - the fuzzer's bytes read as arguments separated by NUL bytes, each quoted
//   by the rules the splitter follows (a program path that holds no quote in
//   quotes, every other argument quoted where it must be), split back into
//   the same arguments.

#include <string>
#include <vector>

#include "CommandLine.h"
#include "FuzzCheck.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(" \t", start)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

// `argument` written so that the splitter reads it back: bare when it needs
// no quotes, else in quotes with the backslashes before a quote doubled and
// the quote itself escaped.
std::string Quoted(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    text += c;
    backslashes = 0;
  }
  text.append(2 * backslashes, '\\');
  return text + '"';
}

// The NUL-separated items of `bytes`, the first one with its quotes dropped
// (a program path cannot hold one), and their command text.
std::pair<std::vector<std::string>, std::string> CommandOf(std::string_view bytes) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t nul = 0; nul != std::string_view::npos; start = nul + 1) {
    nul = bytes.find('\0', start);
    items.emplace_back(bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
  }
  std::erase(items.front(), '"');
  std::string command = '"' + items.front() + '"';
  for (std::size_t i = 1; i < items.size(); ++i) command += ' ' + Quoted(items[i]);
  return {items, command};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::TextOf(data, size);
  const std::vector<std::string> split = SplitCommandLine(text);
  if (text.find('"') == std::string_view::npos) {
    Require(split == SplitAtBlanks(text), "a text without quotes splits at its blanks and tabs");
  }
  const auto [items, command] = CommandOf(text);
  Require(SplitCommandLine(command) == items, "quoted arguments split back into themselves");
  return 0;
}
