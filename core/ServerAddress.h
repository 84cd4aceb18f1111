#pragma once
// The rules for a bridge's server address and port, in one place: the
// editor takes the fields back through them, the hub command builder refuses
// a stored bridge that breaks them, and the hub's grammar reads its server
// argument through them, so all three accept exactly the same addresses.
//
// The server IP is kept as the user typed it: an IPv4 address, a host name,
// or an IPv6 address with or without brackets ("fe80::1", "[::1]", also
// with a zone: "fe80::1%eth0"). The hub gets "<host>:<port>" with an IPv6
// address in brackets ("[::1]:9761"); any other host stands as it is stored,
// so an IPv4 address or a name gives the same text as always.
//
// Refused: an empty address; a blank, a double quote or a control character
// (they would split or re-quote the hub's command line, or a log line); a
// colon or brackets in anything but an IPv6 address (the port has its own
// field). Names are not looked up here: the hub resolves them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisko {

inline constexpr std::int32_t kLowestServerPort = 1;
inline constexpr std::int32_t kHighestServerPort = 65535;

// Why `ip` cannot be a server IP address ("it is empty", ...), or nullopt
// when it can.
std::optional<std::string> ServerIPFault(std::string_view ip);

// True for a port from 1 to 65535.
bool IsServerPort(std::int64_t port);

// `text` unchanged; throws UserError "'<text>' is not a valid server IP
// address: <reason>" when ServerIPFault finds one.
std::string CheckedServerIP(std::string_view text);

// The port that `text` converts to strictly (see StrToInt); throws UserError
// with the integer conversion's message when it does not convert, and
// "'<text>' is not a valid server port: use 1 to 65535" when the value lies
// outside that range.
std::int32_t CheckedServerPort(std::string_view text);
// `port`, read from `text`, when it lies from 1 to 65535; throws UserError
// "'<text>' is not a valid server port: use 1 to 65535" otherwise.
std::int32_t ServerPortInRange(std::int32_t port, std::string_view text);

// The host that the resolver takes: `ip` without the brackets around it, if
// it has them (a valid `ip` has them only around an IPv6 address).
std::string_view ServerHost(std::string_view ip);

// The hub's server argument for a valid `ip`: "<host>:<port>", an IPv6
// address in brackets (once, whether or not the user typed them).
std::string ServerArgument(std::string_view ip, std::int64_t port);

struct ServerArgumentParts {
  std::string host;  // as the resolver takes it: an IPv6 address without brackets
  std::string port;  // the text after the colon, not yet read as a number
};

// Reads a server argument as ServerArgument writes it. Throws
// std::invalid_argument with the reason when the text is not of that form
// or its host breaks the rules above.
ServerArgumentParts ParseServerArgument(std::string_view text);

}  // namespace brisko
