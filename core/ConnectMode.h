#pragma once
// When a bridge makes its TCP connection: on a modem signal of its port, or
// always.
//
// Each mode has one word, and every text that names a mode writes it: the
// hub's parameter text, brisko's --connect and its listings. "ring" is the
// word for the ring indicator because the stored parameter text has always
// written it; "ri", which brisko's --connect accepted before, stays accepted
// there as an alias. The hub's text never carries "always": a bridge that
// connects always has no connect filter.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WordTable.h"

namespace brisko {

// The modem signal on which the hub makes a bridge's TCP connection. The
// record holds a raw byte: every value of cnAlways or more means "always".
enum TConnectMode : std::uint8_t { cnDsr = 0, cnCts = 1, cnDcd = 2, cnRing = 3, cnAlways = 4 };

struct ConnectModeName {
  TConnectMode mode;
  std::string_view word;
  std::string_view alias;  // an earlier word still read by brisko; empty for none
};

// In the order of the modes, so a mode is also its row's position.
inline constexpr std::array<ConnectModeName, 5> kConnectModeNames = {{
    {cnDsr, "dsr", {}},
    {cnCts, "cts", {}},
    {cnDcd, "dcd", {}},
    {cnRing, "ring", "ri"},
    {cnAlways, "always", {}},
}};
static_assert(InValueOrder(kConnectModeNames, &ConnectModeName::mode),
              "kConnectModeNames must list the modes in their order");

// The word of a record's connect byte; "always" for every value of cnAlways or more.
constexpr std::string_view ConnectModeWord(std::uint8_t connect) {
  return kConnectModeNames[connect < cnAlways ? connect : std::size_t{cnAlways}].word;
}

// The mode that `word` names, written exactly as ConnectModeWord writes it;
// nullopt for any other text, aliases included.
constexpr std::optional<TConnectMode> ConnectModeOf(std::string_view word) {
  return LookUp(kConnectModeNames, &ConnectModeName::word, word, &ConnectModeName::mode);
}

// As ConnectModeOf, but an alias names its mode too.
constexpr std::optional<TConnectMode> ConnectModeOrAliasOf(std::string_view word) {
  if (const std::optional<TConnectMode> mode = ConnectModeOf(word)) return mode;
  // A mode without an alias has an empty one, which the empty text must not find.
  if (word.empty()) return std::nullopt;
  return LookUp(kConnectModeNames, &ConnectModeName::alias, word, &ConnectModeName::mode);
}

// The words of the modes from cnDsr up to `last`, joined by `separator`,
// with `lastSeparator` before the last one: ("|", "|") gives "dsr|cts|...".
std::string ConnectModeWords(TConnectMode last, std::string_view separator, std::string_view lastSeparator);

}  // namespace brisko
