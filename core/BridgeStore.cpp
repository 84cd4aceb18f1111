#include "BridgeStore.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "IntText.h"
#include "UserError.h"

namespace brisko {
namespace {

// The root section's one value.
constexpr std::string_view kCommandValue = "command";

constexpr std::string_view kRootSection;

// What a missing, empty or non-numeric `Port` reads as: the slot has no bridge.
constexpr std::int32_t kNoBridgePort = -1;

// A section without a pair number has always read as pair 1.
constexpr std::uint8_t kIndexFallback = 1;

// Read first on its own: whether it is there says whether the section holds a bridge.
constexpr std::string_view kPortValue = "Port";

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

  void WriteString(std::string_view value, std::string_view text) const { store_.WriteText(name_, value, text); }
  void WriteInteger(std::string_view value, std::int32_t number) const { WriteString(value, std::to_string(number)); }

  void Erase() const { store_.EraseSection(name_); }

 private:
  StoreBackend& store_;
  std::string name_;
};

// The text forms of the values: each reads a value with a fallback and
// writes it back in the form it reads.
struct AsText {
  static std::string Read(const StoreSection& section, std::string_view name, std::string_view fallback) {
    return section.ReadString(name, fallback);
  }
  static void Write(const StoreSection& section, std::string_view name, std::string_view text) {
    section.WriteString(name, text);
  }
};

struct AsInteger {
  static std::int32_t Read(const StoreSection& section, std::string_view name, std::int32_t fallback) {
    return section.ReadInteger(name, fallback);
  }
  static void Write(const StoreSection& section, std::string_view name, std::int32_t number) {
    section.WriteInteger(name, number);
  }
};

struct AsByte {
  static std::uint8_t Read(const StoreSection& section, std::string_view name, std::uint8_t fallback) {
    return LowByte(section.ReadInteger(name, fallback));
  }
  static void Write(const StoreSection& section, std::string_view name, std::uint8_t number) {
    section.WriteInteger(name, number);
  }
};

struct AsFlag {
  static bool Read(const StoreSection& section, std::string_view name, bool fallback) {
    return section.ReadInteger(name, fallback ? 1 : 0) != 0;
  }
  static void Write(const StoreSection& section, std::string_view name, bool flag) {
    section.WriteString(name, flag ? "1" : "0");
  }
};

// A word (or a line format) that does not read as one gives the fallback,
// as a number does that does not convert.
template <auto Of, auto Word>
struct AsWord {
  template <typename Value>
  static Value Read(const StoreSection& section, std::string_view name, const Value& fallback) {
    return Of(section.ReadString(name, std::string(Word(fallback)))).value_or(fallback);
  }
  template <typename Value>
  static void Write(const StoreSection& section, std::string_view name, const Value& value) {
    section.WriteString(name, std::string(Word(value)));
  }
};

// One stored value of a bridge: its name in the section, and how its
// member is read (with the fallback record's member for what is missing or
// does not convert) and written.
struct StoredValue {
  std::string_view name;
  void (*read)(const StoreSection& section, std::string_view name, const TBridgeRec& fallback, TBridgeRec& rec);
  void (*write)(const StoreSection& section, std::string_view name, const TBridgeRec& rec);
};

template <auto Member, typename Form>
constexpr StoredValue Stored(std::string_view name) {
  return {name,
          [](const StoreSection& section, std::string_view value, const TBridgeRec& fallback, TBridgeRec& rec) {
            rec.*Member = Form::Read(section, value, fallback.*Member);
          },
          [](const StoreSection& section, std::string_view value, const TBridgeRec& rec) {
            Form::Write(section, value, rec.*Member);
          }};
}

// Every stored value, in the order the store has always written them: the
// eleven of the first bridges, then the ones added since, each after the
// last. Trap: a bridge stored before a value existed reads it as its
// fallback, which is what a new bridge has (NewBridgeDefaults()), so a
// change of those defaults changes how old bridges read. EditFlag is the
// editor's handshake and is never stored.
constexpr std::array kStoredValues = {
    Stored<&TBridgeRec::Index, AsByte>("Index"),
    Stored<&TBridgeRec::COM, AsText>("COM"),
    Stored<&TBridgeRec::Baud, AsInteger>("Baud"),
    Stored<&TBridgeRec::Emulate, AsFlag>("Emulate"),
    Stored<&TBridgeRec::Connect, AsByte>("Connect"),
    Stored<&TBridgeRec::IP, AsText>("IP"),
    Stored<&TBridgeRec::Port, AsInteger>(kPortValue),
    Stored<&TBridgeRec::Delay, AsInteger>("Delay"),
    Stored<&TBridgeRec::TXDelay, AsInteger>("TXDelay"),
    Stored<&TBridgeRec::RXDelay, AsInteger>("RXDelay"),
    Stored<&TBridgeRec::Name, AsText>("Name"),
    Stored<&TBridgeRec::Protocol, AsWord<BridgeProtocolOf, BridgeProtocolWord>>("Protocol"),
    Stored<&TBridgeRec::Line, AsWord<LineFormatOf, LineFormatText>>("Line"),
    Stored<&TBridgeRec::Device, AsWord<PortDeviceOf, PortDeviceWord>>("Device"),
};

// Fills `rec` from the section when it names a server port (anything but -1)
// and says whether it did. EditFlag is left as it is. On an error `rec` may
// be half filled; the caller clears it.
bool LoadSlot(const StoreSection& section, TBridgeRec& rec) {
  const std::int32_t port = section.ReadInteger(kPortValue, kNoBridgePort);
  if (port == kNoBridgePort) return false;
  // What is missing reads as a new bridge has it, but for the pair's number;
  // the Port row reads again what was read here.
  TBridgeRec fallback = NewBridgeDefaults();
  fallback.Index = kIndexFallback;
  for (const StoredValue& value : kStoredValues) value.read(section, value.name, fallback, rec);
  return true;
}

void SaveSlot(const StoreSection& section, const TBridgeRec& rec) {
  for (const StoredValue& value : kStoredValues) value.write(section, value.name, rec);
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
  return StoreSection(store, std::string(kRootSection)).ReadString(kCommandValue, "");
}

void WriteHubCommand(StoreBackend& store, std::string_view params) {
  StoreSection(store, std::string(kRootSection)).WriteString(kCommandValue, params);
  store.Commit();
}

}  // namespace brisko
