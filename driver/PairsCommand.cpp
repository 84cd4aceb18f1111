/*
 * Turns the argument vector into one PairsCommand and touches no file. The first argument picks
 * the form; install, change and remove check their argument count before they read further
 * arguments, then the pair number and, for the first two, the option text. PortOptions collects
 * that text item by item, and ParsePortOptions reads the values out once all items are in.
 * Whatever does not fit ends in Refuse, which throws a usage failure, so no half-read command is
 * returned.
 */
#include "PairsCommand.h"

#include <array>
#include <optional>
#include <string_view>

#include "DecimalText.h"
#include "PairStore.h"
#include "PairsExit.h"
#include "PortOptions.h"

namespace brisko::pairs {

namespace {

constexpr unsigned kMaxPairNumber = 255;
constexpr std::string_view kPortOptionsForm = "PortName=<name>,EmuBR=<yes|no>,AddRTTO=<ms>,AddRITO=<ms>";

[[noreturn]] void Refuse(const std::string& message) { throw PairsFailure(PairsExit::Usage, message); }

// count includes the verb in args[0], so remove <n> asks for 2. Called before args[1] is read,
// which keeps the indexing in range.
void RequireCount(const std::vector<std::string>& args, std::size_t count, std::string_view form) {
  if (args.size() != count) Refuse(args[0] + " takes exactly: " + std::string(form));
}

unsigned PairNumber(std::string_view text) {
  const auto number = ParseDecimal<unsigned>(text);
  // Both ends are allowed: 0 and 255 pass, 256 is refused.
  if (!number || *number > kMaxPairNumber) {
    Refuse("pair number '" + std::string(text) + "' is not a number from 0 to " + std::to_string(kMaxPairNumber));
  }
  return *number;
}

std::int32_t Milliseconds(std::string_view option, std::string_view text) {
  const auto value = ParseDecimal<std::int32_t>(text);
  if (!value) Refuse(std::string(option) + " must be a whole number of milliseconds, not '" + std::string(text) + "'");
  return *value;
}

// The four options, each given exactly once, and Device at most once.
class PortOptions {
 public:
  void Set(std::string_view item) {
    const std::size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    // Only the first '=' splits: "PortName=COM5" gives PortName and COM5. An item without one
    // becomes a name with an empty value, so a bare "PortName" counts as given and is refused
    // later, as an invalid name.
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    for (std::size_t i = 0; i < kPortOptionNames.size(); ++i) {
      if (name == kPortOptionNames[i]) return Keep(values_[i], name, value);
    }
    if (name == kDeviceOptionName) return Keep(device_, name, value);
    Refuse("unknown port option '" + std::string(item) + "'; expected " + std::string(kPortOptionsForm));
  }

  // Refuses an option that was not given, so call it only after the last Set.
  std::string_view Get(std::size_t i) const {
    if (!values_[i])
      Refuse("option " + std::string(kPortOptionNames[i]) + " is missing; expected " + std::string(kPortOptionsForm));
    return *values_[i];
  }

  // A pseudo-terminal when the option is left out, as in every text before there was another kind.
  PortDevice Device() const {
    if (!device_) return PortDevice::Pty;
    if (const auto device = PortDeviceOf(*device_)) return *device;
    Refuse(std::string(kDeviceOptionName) + " must be " + PortDeviceWords(" or ") + ", not '" + std::string(*device_) +
           "'");
  }

  // Positions in kPortOptionNames.
  static constexpr std::size_t kPortName = 0, kEmuBr = 1, kAddRtto = 2, kAddRito = 3;

 private:
  // The optional tells an option not given from one given empty, so "PortName=,PortName=COM5" is
  // refused as given twice.
  static void Keep(std::optional<std::string_view>& slot, std::string_view name, std::string_view value) {
    if (slot) Refuse("option " + std::string(name) + " is given twice");
    slot = value;
  }

  // Views into the argument text, which must outlive this object; ParsePortOptions copies the name
  // it keeps into a string.
  std::array<std::optional<std::string_view>, kPortOptionNames.size()> values_;
  std::optional<std::string_view> device_;
};

PortPair ParsePortOptions(unsigned index, std::string_view text) {
  PortOptions options;
  for (;;) {
    // Each round takes the text up to the next comma, and the last item is handled before the loop
    // ends. A trailing comma leaves an empty item, which Set refuses as unknown.
    const std::size_t comma = text.find(',');
    options.Set(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  PortPair pair;
  pair.index = index;
  pair.portName = std::string(options.Get(PortOptions::kPortName));
  if (!IsValidPortName(pair.portName)) {
    Refuse("port name '" + pair.portName + "' is not valid: use 1 to 64 letters, digits, '_' or '-'");
  }
  const std::string_view emulate = options.Get(PortOptions::kEmuBr);
  if (emulate != "yes" && emulate != "no") Refuse("EmuBR must be yes or no, not '" + std::string(emulate) + "'");
  pair.emulateBaud = emulate == "yes";
  pair.addRtto = Milliseconds("AddRTTO", options.Get(PortOptions::kAddRtto));
  pair.addRitoMs = Milliseconds("AddRITO", options.Get(PortOptions::kAddRito));
  pair.device = options.Device();
  return pair;
}

PairsCommand Install(const std::vector<std::string>& args) {
  RequireCount(args, 4, "install <n> HiddenMode=yes " + std::string(kPortOptionsForm));
  const unsigned index = PairNumber(args[1]);
  if (args[2] != "HiddenMode=yes")
    Refuse("install expects HiddenMode=yes after the pair number, not '" + args[2] + "'");
  return {CommandKind::Install, ParsePortOptions(index, args[3])};
}

PairsCommand Change(const std::vector<std::string>& args) {
  RequireCount(args, 3, "change CNCB<n> " + std::string(kPortOptionsForm));
  const std::string_view side = args[1];
  if (!side.starts_with("CNCB")) Refuse("change expects the port CNCB<n>, not '" + args[1] + "'");
  // The four letters CNCB are cut off: CNCB3 gives pair 3.
  return {CommandKind::Change, ParsePortOptions(PairNumber(side.substr(4)), args[2])};
}

PairsCommand Remove(const std::vector<std::string>& args) {
  RequireCount(args, 2, "remove <n>");
  // Only the number counts for a removal; the pair's other fields keep their defaults.
  PairsCommand command{CommandKind::Remove, {}};
  command.pair.index = PairNumber(args[1]);
  return command;
}

}  // namespace

PairsCommand ParsePairsCommand(const std::vector<std::string>& args) {
  if (args.empty()) Refuse("no command given; run brisko-pairs --help");
  const std::string& verb = args[0];
  if (verb == "install") return Install(args);
  if (verb == "change") return Change(args);
  if (verb == "remove") return Remove(args);
  const std::array<std::pair<std::string_view, CommandKind>, 3> plain = {
      {{"list", CommandKind::List}, {"--help", CommandKind::Help}, {"--version", CommandKind::Version}}};
  for (const auto& [name, kind] : plain) {
    if (verb != name) continue;
    // Nothing may follow: "list all" is refused.
    RequireCount(args, 1, name);
    return {kind, {}};
  }
  Refuse("unknown command '" + verb + "'; run brisko-pairs --help");
}

}  // namespace brisko::pairs
