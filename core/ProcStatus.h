#pragma once
// One value of a task's status file under /proc (voluntary_ctxt_switches,
// VmHWM, ...), as the benchmark and the tests read what a process cost.

#include <cstdint>
#include <string>
#include <string_view>

namespace brisko {

// The number after "`key`:" in the status file at `path`, 0 when the key is
// absent. Throws std::runtime_error "cannot read <path>" when the file is
// gone or unreadable (the task ended).
std::uint64_t ProcStatusValue(const std::string& path, std::string_view key);

}  // namespace brisko
