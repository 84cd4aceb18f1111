#pragma once
// The hub's parameter text, written and read in one place: the builder
// formats it (HubParams.h), the hub parses it (HubArguments.h), and both
// use this grammar's option names, so what one writes the other reads back.
//
// The text is both the hub's command line (after its quoted path) and the
// stored format that the launcher starts again, so its form is fixed to the
// byte. The hub reads the vector that the tool runner's splitter makes of
// the text, in which a quoted filter option group arrives as one argument
// without its quotes:
//
//   --reconnect=<ms> --no-default-fc-route=All:All
//   --create-filter=pinmap:--dtr=connect --add-filters=0,2,...,<2n-2>:pinmap
//   then for each bridge i (0 to n-1), whose hub ports are 2i (serial) and 2i+1 (TCP):
//     [--create-filter=pin2con,pc<S>:"--connect=<dsr|cts|dcd|ring>[ --delay-disconnect=<ms>]"
//      --add-filters=<2i>:pc<S>]
//     --bi-route=<2i>:<2i+1> --use-driver=serial --ito=<ms> --baud=<rate> \\.\CNCA<n>
//     [<the bridge's own options>] --use-driver=tcp <host>:<port>
//
// The bridge's own options are those of the members of BridgeConfig
// (HubConfig.h) after its host and port, in their order, each told there.
// <host> is an IPv4 address, a name, or an IPv6 address in brackets
// ("[::1]:9761"), under the rules of ServerAddress.h: an empty host, or one
// with a blank, a double quote or a control character, is refused.
// Numbers are decimal; the signed ones may be negative.
// Values that are well formed but unusable (a server port out of range, a
// negative delay, an unknown pair) are not grammar errors: they pass
// through for the hub to judge bridge by bridge.
//
// Parsing what FormatHubCommand wrote gives the command back. Formatting what
// was parsed gives the text back when it is canonical, as the builder writes
// it: numbers without leading zeros or "-0", the line format in capitals,
// "--delay-disconnect" and each of the bridge's own options only when it is
// not its default, an IPv6 host in one pair of brackets.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "HubConfig.h"

namespace brisko::hub {

// A bridge as the text writes it: what the hub is to do, and the name of its
// connect filter, which the hub does not need but the text carries.
struct BridgeCommand {
  // Its hub ports are those of its position in the command: the formatter
  // does not read them, the parser sets them.
  BridgeConfig config;
  // S of the connect filter's name "pc<S>" when config.connectOn is set (the
  // builder gives the bridge's slot); 0 without a filter.
  unsigned filterSlot = 0;
  bool operator==(const BridgeCommand&) const = default;
};

struct HubCommand {
  std::int32_t reconnectMs = 0;
  std::vector<BridgeCommand> bridges;  // at least one
  bool operator==(const HubCommand&) const = default;
};

// A text outside the grammar; what() is one line naming the offending
// argument, with any control character in it written as \xHH.
class HubUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parameter text of `command`, beginning with one blank. A connect
// filter's signal is one of cnDsr to cnRing; the host is stored without
// brackets and satisfies ServerAddress.h.
std::string FormatHubCommand(const HubCommand& command);

// The command of `args`, the vector that the splitter makes of a parameter
// text (the program name excluded). Throws HubUsageError.
HubCommand ParseHubCommand(const std::vector<std::string>& args);

}  // namespace brisko::hub
