#pragma once
// How a bridge talks to its server: raw bytes, or RFC 2217 (the Telnet COM
// Port Control option), which also puts the program's port settings and the
// bridge's line format on the server's serial line.
//
// The store, brisko, the hub's grammar and the status document all know a
// protocol by the same word: "raw" or "rfc2217".

#include <cstdint>
#include <optional>
#include <string_view>

namespace brisko {

enum class BridgeProtocol : std::uint8_t { Raw, Rfc2217 };

constexpr std::string_view BridgeProtocolWord(BridgeProtocol protocol) {
  return protocol == BridgeProtocol::Rfc2217 ? "rfc2217" : "raw";
}

// The protocol that `word` names, written exactly as BridgeProtocolWord
// writes it; nullopt for any other text.
constexpr std::optional<BridgeProtocol> BridgeProtocolOf(std::string_view word) {
  for (const BridgeProtocol protocol : {BridgeProtocol::Raw, BridgeProtocol::Rfc2217}) {
    if (word == BridgeProtocolWord(protocol)) return protocol;
  }
  return std::nullopt;
}

}  // namespace brisko
