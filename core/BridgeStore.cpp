#include "BridgeStore.h"

#include <cstdint>
#include <string>
#include <utility>

#include "IntText.h"
#include "UserError.h"

namespace brisko {
namespace {

// The names of a section's values, shared by the load and the save so the
// two can never drift apart.
namespace value {
constexpr std::string_view Index = "Index";
constexpr std::string_view COM = "COM";
constexpr std::string_view Baud = "Baud";
constexpr std::string_view Emulate = "Emulate";
constexpr std::string_view Connect = "Connect";
constexpr std::string_view IP = "IP";
constexpr std::string_view Port = "Port";
constexpr std::string_view Delay = "Delay";
constexpr std::string_view TXDelay = "TXDelay";
constexpr std::string_view RXDelay = "RXDelay";
constexpr std::string_view Name = "Name";
constexpr std::string_view Protocol = "Protocol";
constexpr std::string_view Line = "Line";
constexpr std::string_view Device = "Device";
constexpr std::string_view Command = "command";
}  // namespace value

constexpr std::string_view kRootSection;

// What a missing, empty or non-numeric `Port` reads as: the slot has no bridge.
constexpr std::int32_t kNoBridgePort = -1;

std::string SectionOf(int slot) { return "Bridges\\" + std::to_string(slot); }

// Index and Connect are single bytes: a stored 300 becomes 44 and -1 becomes 255.
std::uint8_t LowByte(std::int32_t number) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(number)); }

// One section of the store, with the text forms every value follows: numbers
// as signed decimal, flags as "1"/"0", and a default for whatever is missing
// or does not convert.
class StoreSection {
 public:
  StoreSection(StoreBackend& store, std::string name) : store_(store), name_(std::move(name)) {}

  // A stored text ends at its first zero byte; present but empty stays empty.
  std::string ReadString(std::string_view value, std::string_view fallback) const {
    const auto text = store_.ReadText(name_, value);
    if (!text) return std::string(fallback);
    return text->substr(0, text->find('\0'));
  }

  std::int32_t ReadInteger(std::string_view value, std::int32_t fallback) const {
    const auto text = store_.ReadText(name_, value);
    return text ? StrToIntDef(*text, fallback) : fallback;
  }

  bool ReadBool(std::string_view value, bool fallback) const { return ReadInteger(value, fallback ? 1 : 0) != 0; }

  // A word or a line format that does not read as one gives the default,
  // as a number does that does not convert.
  BridgeProtocol ReadProtocol(std::string_view value, BridgeProtocol fallback) const {
    return BridgeProtocolOf(ReadString(value, BridgeProtocolWord(fallback))).value_or(fallback);
  }

  LineFormat ReadLineFormat(std::string_view value, const LineFormat& fallback) const {
    return LineFormatOf(ReadString(value, LineFormatText(fallback))).value_or(fallback);
  }

  PortDevice ReadDevice(std::string_view value, PortDevice fallback) const {
    return PortDeviceOf(ReadString(value, PortDeviceWord(fallback))).value_or(fallback);
  }

  void WriteString(std::string_view value, std::string_view text) const { store_.WriteText(name_, value, text); }
  void WriteInteger(std::string_view value, std::int32_t number) const { WriteString(value, std::to_string(number)); }
  void WriteBool(std::string_view value, bool flag) const { WriteString(value, flag ? "1" : "0"); }

  void Erase() const { store_.EraseSection(name_); }

 private:
  StoreBackend& store_;
  std::string name_;
};

// Fills `rec` from the section when it names a server port (anything but -1)
// and says whether it did. EditFlag is left as it is. On an error `rec` may
// be half filled; the caller clears it.
bool LoadSlot(const StoreSection& section, TBridgeRec& rec) {
  const std::int32_t port = section.ReadInteger(value::Port, kNoBridgePort);
  if (port == kNoBridgePort) return false;
  rec.Index = LowByte(section.ReadInteger(value::Index, 1));
  rec.COM = section.ReadString(value::COM, "COM3");
  rec.Baud = section.ReadInteger(value::Baud, 9600);
  rec.Emulate = section.ReadBool(value::Emulate, true);
  rec.Connect = LowByte(section.ReadInteger(value::Connect, cnDsr));
  rec.IP = section.ReadString(value::IP, "192.168.0.99");
  rec.Port = port;
  rec.Delay = section.ReadInteger(value::Delay, 500);
  rec.TXDelay = section.ReadInteger(value::TXDelay, 10);
  rec.RXDelay = section.ReadInteger(value::RXDelay, 10);
  rec.Name = section.ReadString(value::Name, "");
  // Stored beside the eleven values since RFC 2217 came; a bridge stored
  // before reads as raw, 8N, as it always worked.
  rec.Protocol = section.ReadProtocol(value::Protocol, BridgeProtocol::Raw);
  rec.Line = section.ReadLineFormat(value::Line, LineFormat{});
  // Stored since CUSE ports came; a bridge stored before has a pty, as it always had.
  rec.Device = section.ReadDevice(value::Device, PortDevice::Pty);
  return true;
}

// Every stored field, in the order the store has always had them, the
// later ones after the eleven. EditFlag is the editor's handshake and is
// never stored.
void SaveSlot(const StoreSection& section, const TBridgeRec& rec) {
  section.WriteInteger(value::Index, rec.Index);
  section.WriteString(value::COM, rec.COM);
  section.WriteInteger(value::Baud, rec.Baud);
  section.WriteBool(value::Emulate, rec.Emulate);
  section.WriteInteger(value::Connect, rec.Connect);
  section.WriteString(value::IP, rec.IP);
  section.WriteInteger(value::Port, rec.Port);
  section.WriteInteger(value::Delay, rec.Delay);
  section.WriteInteger(value::TXDelay, rec.TXDelay);
  section.WriteInteger(value::RXDelay, rec.RXDelay);
  section.WriteString(value::Name, rec.Name);
  section.WriteString(value::Protocol, BridgeProtocolWord(rec.Protocol));
  section.WriteString(value::Line, LineFormatText(rec.Line));
  section.WriteString(value::Device, PortDeviceWord(rec.Device));
}

}  // namespace

LoadOutcome LoadBridges(StoreBackend& store, TBridgeSlots& slots, const std::function<void(int)>& onLoaded) {
  LoadOutcome outcome;
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    const auto slot = static_cast<std::size_t>(n);
    try {
      if (!LoadSlot(StoreSection(store, SectionOf(n)), slots[slot])) continue;
    } catch (const UserError& error) {
      // The sections from here on were not read whole. Their slots look free,
      // so without `unread` the next save would erase the user's bridges.
      slots[slot] = TBridgeRec{};
      for (int m = n; m <= kLastBridgeSlot; ++m) outcome.unread.set(static_cast<std::size_t>(m));
      outcome.error = error.what();
      return outcome;
    }
    onLoaded(n);
  }
  return outcome;
}

void SaveBridges(StoreBackend& store, const TBridgeSlots& slots, const SlotSet& unread, const SlotSet& kept) {
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    const auto slot = static_cast<std::size_t>(n);
    if (unread.test(slot)) continue;
    const StoreSection section(store, SectionOf(n));
    if (slots[slot].Port <= 0 && !kept.test(slot)) {
      section.Erase();
    } else {
      SaveSlot(section, slots[slot]);
    }
  }
  store.Commit();
}

std::string ReadHubCommand(StoreBackend& store) {
  return StoreSection(store, std::string(kRootSection)).ReadString(value::Command, "");
}

void WriteHubCommand(StoreBackend& store, std::string_view params) {
  StoreSection(store, std::string(kRootSection)).WriteString(value::Command, params);
  store.Commit();
}

}  // namespace brisko
