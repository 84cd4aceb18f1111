#pragma once
// What the manager reads from its command line.
//
// "--help" and "--version" are answered before any window exists, so they
// work without a display. Besides them only the switch "mdebug" counts; every
// other argument is ignored.

#include <string>
#include <string_view>
#include <vector>

enum class EarlyRequest { None, Help, Version };

// The first of "--help" or "--version" among `arguments` (program name
// excluded), or None.
EarlyRequest FindEarlyRequest(const std::vector<std::string_view>& arguments);

// The text that --help prints.
std::string HelpText();

// Whether one of `arguments` (program name excluded) is the debug switch: "-"
// or "/" followed by "mdebug" in any mix of ASCII letter case, and nothing else.
bool HasDebugSwitch(const std::vector<std::string>& arguments);
