#pragma once
// Reading the hub's argument vector into a HubConfig.
//
// The grammar is exactly the parameter text that the manager composes;
// anything outside it is refused before the hub opens anything. The vector
// is the one that the tool runner's splitter makes of that text, so a
// quoted filter option group arrives as one argument without its quotes:
//
//   --reconnect=<ms> --no-default-fc-route=All:All
//   --create-filter=pinmap:--dtr=connect --add-filters=0,2,...,<2n-2>:pinmap
//   then for each bridge i (0 to n-1), whose hub ports are 2i (serial) and 2i+1 (TCP):
//     [--create-filter=pin2con,pc<S>:--connect=<dsr|cts|dcd|ring>[ --delay-disconnect=<ms>]
//      --add-filters=<2i>:pc<S>]
//     --bi-route=<2i>:<2i+1> --use-driver=serial --ito=<ms> --baud=<rate> \\.\CNCA<n>
//     [--rfc2217=<line format>] --use-driver=tcp <host>:<port>
//
// --rfc2217 makes the TCP side speak RFC 2217 (Telnet COM-PORT-OPTION) and
// gives the data size and parity for the server's line, as in "8N" or "7E"
// (LineFormat.h); without it the TCP side carries raw bytes.
// <host> is an IPv4 address, a name, or an IPv6 address in brackets
// ("[::1]:9761"), under the rules of ServerAddress.h: an empty host, or one
// with a blank, a double quote or a control character, is refused here.
// Numbers are decimal; the signed ones may be negative.
// Values that are well formed but unusable (a server port out of range, a
// negative delay, an unknown pair) are not grammar errors: they pass
// through for the hub to judge bridge by bridge.

#include <stdexcept>
#include <string>
#include <vector>

#include "HubConfig.h"

namespace brisko::hub {

// A text outside the grammar; what() is one line naming the offending
// argument, with any control character in it written as \xHH.
class HubUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `args` excludes the program name.
HubConfig ParseHubArguments(const std::vector<std::string>& args);

}  // namespace brisko::hub
