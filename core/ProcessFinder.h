#pragma once
// Finding and ending a running process by its executable's file name.

#include <cstdint>
#include <string>
#include <string_view>

namespace brisko {

// The lowest process id of the current user whose executable's file name (or
// whole path) equals `exeName`, ASCII letters compared without regard to
// case; 0 when none does or the process list cannot be read. Zombies are
// skipped. `procRoot` lets tests point the scan at a fake tree.
std::uint32_t FindProcessByName(std::string_view exeName, const std::string& procRoot = "/proc");

// terminate=false: whether a process named `hubName` runs.
// terminate=true: ends the first one found (SIGTERM, then SIGKILL after at
// most 2 s) and returns whether it is gone; false when none was found.
bool CheckHubProcess(bool terminate, std::string_view hubName);

}  // namespace brisko
