#pragma once
// brisko's exit statuses, one for each way a command can end, so that a
// script tells them apart without reading the messages.

#include <array>
#include <string_view>

#include "FlowOutcome.h"

namespace brisko::cli {

enum class CliExit : int {
  Done = 0,            // done; for status: the bridges run
  Refused = 1,         // refused input: a bad option, an unknown bridge, a limit, the bridges run, not confirmed
  PortToolFailed = 2,  // the port-pair tool failed or could not be run; nothing was changed
  StoreFailed = 3,     // the store could not be read, locked or written
  HubNotStarted = 4,   // the hub could not be started; for status: the bridges do not run
  HubNotEnded = 5,     // stop: the running hub could not be ended
  HubNotChanged = 6,   // apply, --live: the running hub did not take the change; its bridges run as they were
  LogFailed = 7,       // log: the hub's log could not be read
};

struct CliExitMeaning {
  CliExit code;
  std::string_view meaning;
};

// For --help and the man page: every status with what it means, in numeric order.
inline constexpr std::array<CliExitMeaning, 8> kCliExitMeanings = {{
    {CliExit::Done, "done (status: the bridges run)"},
    {CliExit::Refused, "refused: bad input, unknown bridge, a limit reached, the bridges run, or not confirmed"},
    {CliExit::PortToolFailed, "the port-pair tool failed; nothing was changed"},
    {CliExit::StoreFailed, "the store could not be read or written"},
    {CliExit::HubNotStarted, "the hub could not be started (status: the bridges do not run)"},
    {CliExit::HubNotEnded, "stop: the running hub could not be ended"},
    {CliExit::HubNotChanged, "apply, --live: the running bridges were not changed; they run as they were"},
    {CliExit::LogFailed, "log: the hub's log could not be read"},
}};

// The status that ends a command whose flow came to `status`.
constexpr CliExit ExitOf(FlowStatus status) {
  switch (status) {
    case FlowStatus::Done:
      return CliExit::Done;
    case FlowStatus::Cancelled:
    case FlowStatus::Refused:
      return CliExit::Refused;
    case FlowStatus::PortToolFailed:
      return CliExit::PortToolFailed;
    case FlowStatus::StoreFailed:
      return CliExit::StoreFailed;
    case FlowStatus::HubNotStarted:
      return CliExit::HubNotStarted;
    case FlowStatus::HubNotEnded:
      return CliExit::HubNotEnded;
    case FlowStatus::HubNotChanged:
      return CliExit::HubNotChanged;
  }
  return CliExit::Refused;
}

}  // namespace brisko::cli
