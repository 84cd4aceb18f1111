#pragma once
// Splitting a command-line text into an argument vector.
//
// This is the only place where a command text becomes arguments. It follows
// the rules by which a Windows program reads its command line, so a tool
// gets the same vector here as there; nothing is ever handed to a shell.
// Blanks and tabs separate arguments outside double quotes; a double quote
// toggles quoting; 2n backslashes before a quote give n backslashes and the
// quote acts; 2n+1 give n backslashes and a literal quote; backslashes not
// before a quote are literal; "" inside quotes gives one literal quote.
// The first item, the program's path, only groups by quotes: its backslashes
// are all literal. A text of blanks alone gives no items.

#include <string>
#include <string_view>
#include <vector>

namespace brisko {

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace brisko
