#pragma once
// The bridge record and the table of bridge slots.
//
// Slot 0 is the scratch record through which the add and edit flows talk to
// the editor dialog; slots 1 to 10 hold the bridges, each at a fixed place
// from its creation (or loading) to its deletion. Records are plain values:
// copied whole, cleared by assigning `TBridgeRec{}`.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "BridgeProtocol.h"
#include "LineFormat.h"
#include "PortDevice.h"
#include "ShortText.h"

namespace brisko {

// The modem signal on which the hub makes a bridge's TCP connection. The
// record holds a raw byte: every value of cnAlways or more means "always".
enum TConnectMode : std::uint8_t { cnDsr = 0, cnCts = 1, cnDcd = 2, cnRing = 3, cnAlways = 4 };

struct TBridgeRec {
  std::uint8_t EditFlag = 0;  // slot 0 only: in 0 new / 1 edit; out 1 accepted / 0 cancelled
  std::uint8_t Index = 0;     // number n of the port pair (CNCA<n>/CNCB<n>)
  ShortText<10> COM;
  std::int32_t Baud = 0;
  bool Emulate = false;
  std::uint8_t Connect = cnDsr;  // a TConnectMode, or any larger byte
  ShortText<21> IP;
  std::int32_t Port = 0;  // server TCP port; 0 marks a free slot
  ShortText<21> Name;
  std::int32_t Delay = 0;    // disconnect delay, ms
  std::int32_t TXDelay = 0;  // TCP->COM inter-byte gap, ms (port pair option)
  std::int32_t RXDelay = 0;  // COM->TCP inter-byte gap, ms (hub option)
  // Beyond the editor's fields: the editor neither shows nor writes them, so
  // an edit in the manager keeps them and its add gives them their defaults.
  BridgeProtocol Protocol = BridgeProtocol::Raw;
  LineFormat Line{};                    // what an RFC 2217 server's line gets; 8N by default
  PortDevice Device = PortDevice::Pty;  // what the port is: a pseudo-terminal, or a CUSE device

  bool operator==(const TBridgeRec&) const = default;
};

inline constexpr int kScratchSlot = 0;
inline constexpr int kFirstBridgeSlot = 1;
inline constexpr int kLastBridgeSlot = 10;
inline constexpr int kSlotCount = kLastBridgeSlot + 1;
inline constexpr int kMaxBridges = kLastBridgeSlot;

using TBridgeSlots = std::array<TBridgeRec, kSlotCount>;

// A set of slot numbers, e.g. the slots that a failed load left unread.
using SlotSet = std::bitset<kSlotCount>;

// The lowest bridge slot whose COM equals `portName` byte for byte (letter
// case counts; free slots compare like any other), or nullopt.
std::optional<int> FindBridgeSlot(const TBridgeSlots& slots, std::string_view portName);

// The lowest bridge slot whose Port is 0 and which is not in `unavailable`,
// or nullopt when there is none.
std::optional<int> FirstFreeSlot(const TBridgeSlots& slots, const SlotSet& unavailable = {});

// Clears slots 1 to 10; slot 0 is left as it is.
void ClearBridgeSlots(TBridgeSlots& slots);

// The baud rates that the bridge editor offers, in its order.
inline constexpr std::array<std::int32_t, 9> kBaudRates = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The port names that the bridge editor offers: "COM1" to "COM<kComPortCount>".
inline constexpr int kComPortCount = 20;

// What the bridge editor offers for a new bridge on its first showing: COM3,
// 9600 baud, strict baud-rate emulation, connect on DSR, server 192.168.0.99
// port 9761, disconnect delay 500 ms, RX and TX delay 10 ms, no name; raw,
// 8N, a pseudo-terminal. Index and EditFlag 0.
TBridgeRec NewBridgeDefaults();

// Whether two records hold the same bridge: every field but EditFlag, which
// is the editor's handshake and not part of the bridge.
bool SameBridge(const TBridgeRec& a, const TBridgeRec& b);

}  // namespace brisko
