#pragma once
// How a bridge talks to its server: raw bytes, or RFC 2217 (the Telnet COM
// Port Control option), which also puts the program's port settings and the
// bridge's line format on the server's serial line.
//
// The store, brisko, the hub's grammar and the status document all know a
// protocol by the same word: "raw" or "rfc2217".

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "WordTable.h"

namespace brisko {

enum class BridgeProtocol : std::uint8_t { Raw, Rfc2217 };

struct BridgeProtocolName {
  BridgeProtocol protocol;
  std::string_view word;
};

// The default first.
inline constexpr std::array<BridgeProtocolName, 2> kBridgeProtocolNames = {{
    {BridgeProtocol::Raw, "raw"},
    {BridgeProtocol::Rfc2217, "rfc2217"},
}};

// "raw" for a value that no row has.
constexpr std::string_view BridgeProtocolWord(BridgeProtocol protocol) {
  return LookUp(kBridgeProtocolNames, &BridgeProtocolName::protocol, protocol, &BridgeProtocolName::word)
      .value_or(kBridgeProtocolNames.front().word);
}

// The protocol that `word` names, written exactly as BridgeProtocolWord
// writes it; nullopt for any other text.
constexpr std::optional<BridgeProtocol> BridgeProtocolOf(std::string_view word) {
  return LookUp(kBridgeProtocolNames, &BridgeProtocolName::word, word, &BridgeProtocolName::protocol);
}

}  // namespace brisko
