/*
 * Checks, writes and splits server addresses without any lookup. ServerIPFault holds the host
 * rules, and both CheckedServerIP and ParseServerArgument go through it, differing only in the
 * exception they throw. ServerHost strips the brackets first, so the IPv6 test sees a bare
 * address. ServerArgument does no checking and relies on a host that has already passed.
 */
#include "ServerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <stdexcept>

#include "IntText.h"
#include "UserError.h"

namespace brisko {

namespace {

bool BreaksCommandLine(char c) {
  // Where char is signed, the bytes of a UTF-8 name would be negative and pass for control
  // characters without this cast.
  const auto code = static_cast<unsigned char>(c);
  return c == ' ' || c == '"' || code < 0x20 || code == 0x7F;
}

bool IsZoneCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// An IPv6 address, optionally with the zone of a link-local one after '%'.
bool IsIPv6Address(std::string_view text) {
  const std::size_t percent = text.find('%');
  // inet_pton needs a terminated string, which a view does not promise; without a '%' the whole
  // text is copied.
  const std::string address(text.substr(0, percent));
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  return !zone.empty() && std::ranges::all_of(zone, IsZoneCharacter);
}

}  // namespace

std::string_view ServerHost(std::string_view ip) {
  // The size test also keeps front() and back() off an empty view; "[]" yields an empty host.
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') return ip.substr(1, ip.size() - 2);
  return ip;
}

std::optional<std::string> ServerIPFault(std::string_view ip) {
  if (std::ranges::any_of(ip, BreaksCommandLine)) {
    return "it may not contain blanks, double quotes or control characters";
  }
  const std::string_view host = ServerHost(ip);
  if (host.empty()) return "it is empty";
  if (IsIPv6Address(host)) return std::nullopt;
  // The sizes differ only when ServerHost took brackets off, so "[name]" ends here.
  if (host.size() != ip.size()) return "only an IPv6 address may stand in brackets";
  if (host.find_first_of(":[]") != std::string_view::npos) {
    return "a colon or a bracket may only stand in an IPv6 address";
  }
  return std::nullopt;
}

bool IsServerPort(std::int64_t port) { return port >= kLowestServerPort && port <= kHighestServerPort; }

std::string CheckedServerIP(std::string_view text) {
  if (const auto fault = ServerIPFault(text)) {
    throw UserError("'" + std::string(text) + "' is not a valid server IP address: " + *fault);
  }
  return std::string(text);
}

std::int32_t CheckedServerPort(std::string_view text) { return ServerPortInRange(StrToInt(text), text); }

std::int32_t ServerPortInRange(std::int32_t port, std::string_view text) {
  if (!IsServerPort(port)) {
    throw UserError("'" + std::string(text) + "' is not a valid server port: use " + std::to_string(kLowestServerPort) +
                    " to " + std::to_string(kHighestServerPort));
  }
  return port;
}

std::string ServerArgument(std::string_view ip, std::int64_t port) {
  const std::string_view host = ServerHost(ip);
  // Both "::1" and "[::1]" with port 9761 give "[::1]:9761".
  const std::string hostText = IsIPv6Address(host) ? "[" + std::string(host) + "]" : std::string(ip);
  return hostText + ":" + std::to_string(port);
}

ServerArgumentParts ParseServerArgument(std::string_view text) {
  std::string_view ip;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos)
      throw std::invalid_argument("an IPv6 server needs the form [<address>]:<port>");
    // The closing bracket stays in, so ServerIPFault can still refuse a bracketed name:
    // "[::1]:9761" splits into "[::1]" and "9761".
    ip = text.substr(0, close + 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("expected <host>:<port>");
    ip = text.substr(0, colon);
    port = text.substr(colon + 1);
    // With "::1:9761" the last colon leaves "::1", and nothing shows whether 9761 is a port or
    // part of the address.
    if (ip.find(':') != std::string_view::npos) {
      throw std::invalid_argument("an IPv6 address must stand in brackets, as in [::1]:9761");
    }
  }
  if (const auto fault = ServerIPFault(ip)) throw std::invalid_argument("not a valid server host: " + *fault);
  return {std::string(ServerHost(ip)), std::string(port)};
}

}  // namespace brisko
