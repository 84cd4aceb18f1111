/*
 * Defines the per-bridge command-line options as one table and carries their texts into a bridge
 * record. BridgeOptionParser registers every row with a CLI11 command; once the command line is
 * parsed, Changes pairs the rows that were given with their texts. Those values are not judged
 * until ApplyTo runs: there each row's function converts its text, checks it, and writes one field
 * or throws UserError, to which ApplyTo adds the flag. The helpers before the table are these
 * conversions and the pieces of the help texts.
 */
#include "BridgeOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "ConnectMode.h"
#include "IntText.h"
#include "ServerAddress.h"
#include "ShortText.h"
#include "UserError.h"

namespace brisko::cli {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// `text` when it fits a field of `Capacity` characters.
template <std::size_t Capacity>
ShortText<Capacity> Fitting(std::string_view text, std::string_view field) {
  // The cut text is only compared, never stored: if it came out shorter, something did not fit.
  // Asking CutToChars leaves the way of counting characters to it, where text.size() would count
  // bytes.
  if (CutToChars(text, Capacity).size() != text.size()) {
    throw UserError(Quoted(text) + " is longer than the " + std::to_string(Capacity) + " characters that " +
                    std::string(field) + " may have");
  }
  return ShortText<Capacity>(text);
}

// The delays that the hub honours: it counts a negative one as 0, and one
// of more than a minute neither forms packets nor lingers in any way that
// a serial program could wait for; such a value is a slip of the keyboard.
constexpr std::int32_t kLongestDelayMs = 60000;

std::int32_t ServerPort(std::string_view text) {
  // Two checks in turn: WholeNumber refuses a text that is no integer, then ServerPortInRange gets
  // the number together with the text as it was typed.
  return ServerPortInRange(
      WholeNumber(text, std::to_string(kLowestServerPort) + " to " + std::to_string(kHighestServerPort)), text);
}

std::int32_t DelayMs(std::string_view text) {
  const std::string range = "0 to " + std::to_string(kLongestDelayMs) + " milliseconds";
  const std::int32_t delay = WholeNumber(text, range);
  // Both ends are allowed: 0 and 60000 pass, -1 and 60001 are refused. WholeNumber uses `range`
  // only for its message, so the limits have to be tested here.
  if (delay < 0 || delay > kLongestDelayMs)
    throw UserError(Quoted(text) + " is outside what the hub honours: use " + range);
  return delay;
}

constexpr std::string_view YesOrNoWord(bool flag) { return flag ? "yes" : "no"; }

bool YesOrNo(std::string_view text) {
  // Compares with the very words that the help shows, letter for letter, so "Yes" or "y" is
  // refused.
  for (const bool flag : {true, false}) {
    if (text == YesOrNoWord(flag)) return flag;
  }
  throw UserError(Quoted(text) + " is neither yes nor no");
}

std::int32_t BaudRate(std::string_view text) {
  const std::int32_t rate = StrToInt(text);
  // Only a rate that is in kBaudRates passes; one between two of them is not rounded to a
  // neighbour.
  if (std::ranges::find(kBaudRates, rate) != kBaudRates.end()) return rate;
  std::string rates;
  // The message is built from the same list that the check used, with a comma before every rate
  // but the first.
  for (const std::int32_t offered : kBaudRates) rates += (rates.empty() ? "" : ", ") + std::to_string(offered);
  throw UserError(Quoted(text) + " is not one of the baud rates " + rates);
}

// A mode's word, or the alias "ri" that --connect took before "ring" was the word.
std::uint8_t ConnectMode(std::string_view text) {
  if (const std::optional<TConnectMode> mode = ConnectModeOrAliasOf(text)) return *mode;
  throw UserError(Quoted(text) + " is not one of " + ConnectModeWords(cnAlways, ", ", ", "));
}

BridgeProtocol Protocol(std::string_view text) {
  if (const std::optional<BridgeProtocol> protocol = BridgeProtocolOf(text)) return *protocol;
  throw UserError(Quoted(text) + " is neither raw nor rfc2217");
}

// What the core's `parse` reads from `text`, its refusal told as the user's error.
template <typename Parse>
auto Parsed(Parse parse, std::string_view text) {
  // ApplyTo puts the flag before a UserError only, so the parser's std::invalid_argument is turned
  // into one here. Other exceptions pass through as they are. The return type follows `parse`, so
  // one helper serves line formats and port devices alike.
  try {
    return parse(text);
  } catch (const std::invalid_argument& error) {
    throw UserError(error.what());
  }
}

// ConnectModeWords(cnAlways, "|", "|") written out, as a constant table cannot
// call it; the help test checks that they agree.
constexpr std::string_view kConnectValues = "dsr|cts|dcd|ring|always";

// " (default 9600)": what a new bridge has, in the option's words.
std::string Default(std::string_view shown) { return " (default " + std::string(shown) + ")"; }
// The temporary string lives until the inner call has returned, by which time its text has been
// copied into the result.
std::string Default(std::int32_t number) { return Default(std::to_string(number)); }

// The meaning of one of two values, marked when it is the new bridge's.
template <typename Value>
struct Meaning {
  Value value;
  std::string_view text;
};

// "<one> (default), or <other>", the default's mark after its meaning.
template <typename Value>
std::string EitherHelp(Value byDefault, Meaning<Value> one, Meaning<Value> other) {
  // The mark goes to the meaning whose value equals `byDefault`. With Raw as the default, the help
  // of --protocol begins "raw bytes to the server (default), or RFC 2217"; a default that is
  // neither value would leave both unmarked.
  const auto told = [byDefault](const Meaning<Value>& meaning) {
    return std::string(meaning.text) + (meaning.value == byDefault ? " (default)" : "");
  };
  return told(one) + ", or " + told(other);
}

// The order of the rows is the order in the help and the order in which ApplyTo writes. Only
// --server and --port are required by add. The lambdas capture nothing, so they fit the plain
// function pointers of BridgeOption, and BridgeChanges may keep pointers to the rows because the
// table lasts as long as the program.
constexpr std::array<BridgeOption, 12> kOptions = {{
    {"--server", "HOST", [](const TBridgeRec&) { return std::string("the device server's IP address or name"); }, true,
     [](TBridgeRec& b, std::string_view text) {
       // The limit is read from the field's own type, so it follows when the field's capacity
       // changes. What is measured and stored is the result of CheckedServerIP, not the text as
       // typed.
       b.IP = Fitting<decltype(b.IP)::capacity()>(CheckedServerIP(text), "a server address");
     }},
    {"--port", "N", [](const TBridgeRec&) { return std::string("the device server's TCP port, 1 to 65535"); }, true,
     [](TBridgeRec& b, std::string_view text) { b.Port = ServerPort(text); }},
    {"--baud", "N", [](const TBridgeRec& d) { return "baud rate of the serial side" + Default(d.Baud); }, false,
     [](TBridgeRec& b, std::string_view text) { b.Baud = BaudRate(text); }},
    {"--connect", kConnectValues,
     [](const TBridgeRec& d) {
       return "when to connect to the server" + Default(ConnectModeWord(d.Connect)) +
              "; on a pseudo-terminal every signal means: while a program holds the port";
     },
     false, [](TBridgeRec& b, std::string_view text) { b.Connect = ConnectMode(text); }},
    {"--disconnect-delay", "MS",
     [](const TBridgeRec& d) {
       // The 60000 here and in the two helps below is written by hand, so it has to change
       // together with kLongestDelayMs.
       return "from the port's release to the server's disconnection, 0 to 60000" + Default(d.Delay);
     },
     false, [](TBridgeRec& b, std::string_view text) { b.Delay = DelayMs(text); }},
    {"--rx-delay", "MS",
     [](const TBridgeRec& d) {
       return "longest gap between bytes of one packet, port to server, 0 to 60000" + Default(d.RXDelay);
     },
     false, [](TBridgeRec& b, std::string_view text) { b.RXDelay = DelayMs(text); }},
    {"--tx-delay", "MS",
     [](const TBridgeRec& d) {
       return "longest gap between bytes of one packet, server to port, 0 to 60000" + Default(d.TXDelay);
     },
     false, [](TBridgeRec& b, std::string_view text) { b.TXDelay = DelayMs(text); }},
    {"--emulate", "yes|no",
     [](const TBridgeRec& d) { return "strict baud-rate emulation" + Default(YesOrNoWord(d.Emulate)); }, false,
     [](TBridgeRec& b, std::string_view text) { b.Emulate = YesOrNo(text); }},
    {"--name", "TEXT",
     [](const TBridgeRec& d) {
       // An empty name is shown as "none", as the help would otherwise end in a default with
       // nothing after the word.
       return "a free name for the bridge" +
              Default(d.Name.empty() ? std::string_view("none") : std::string_view(d.Name));
     },
     false,
     [](TBridgeRec& b, std::string_view text) { b.Name = Fitting<decltype(b.Name)::capacity()>(text, "a name"); }},
    {"--protocol", "raw|rfc2217",
     [](const TBridgeRec& d) {
       return EitherHelp<BridgeProtocol>(
           d.Protocol, {BridgeProtocol::Raw, "raw bytes to the server"},
           {BridgeProtocol::Rfc2217,
            "RFC 2217, which also sets the server's serial line as the program sets its port"});
     },
     false, [](TBridgeRec& b, std::string_view text) { b.Protocol = Protocol(text); }},
    {"--line", "FORMAT",
     [](const TBridgeRec& d) {
       return "data bits (5-8) and parity (N, O, E, M, S) for the server's line with rfc2217, as in 7E" +
              Default(LineFormatText(d.Line)) + ": a pseudo-terminal cannot pass the program's own";
     },
     false, [](TBridgeRec& b, std::string_view text) { b.Line = Parsed(ParseLineFormat, text); }},
    {"--device", "pty|cuse",
     [](const TBridgeRec& d) {
       return "the port: " + EitherHelp<PortDevice>(d.Device, {PortDevice::Pty, "a pseudo-terminal"},
                                                    {PortDevice::Cuse,
                                                     "a serial device through CUSE, which has modem lines, break and "
                                                     "every line format (needs the kernel's cuse module)"});
     },
     false, [](TBridgeRec& b, std::string_view text) { b.Device = Parsed(ParsePortDevice, text); }},
}};

}  // namespace

std::span<const BridgeOption> BridgeOptionTable() { return kOptions; }

std::int32_t WholeNumber(std::string_view text, const std::string& range) {
  // Any integer that TryStrToInt reads is returned, even one outside `range`, which is only text
  // for the message. Callers with limits test them afterwards, as DelayMs does.
  if (const std::optional<std::int32_t> value = TryStrToInt(text)) return *value;
  throw UserError(Quoted(text) + " is not a whole number: use " + range);
}

void BridgeChanges::ApplyTo(TBridgeRec& bridge) const {
  // Writes as it goes: when the third option throws, the first two are already in `bridge`. A
  // caller that needs all or nothing tries the changes on a record it can throw away first.
  for (const auto& [option, text] : given_) {
    try {
      option->apply(bridge, text);
    } catch (const UserError& error) {
      // Gives, for example, "--emulate: 'maybe' is neither yes nor no".
      throw UserError(std::string(option->flag) + ": " + error.what());
    }
  }
}

// CLI11 writes into texts_ while it parses, so the object has to live at least until the command
// line has been parsed.
BridgeOptionParser::BridgeOptionParser(CLI::App& command, bool forAdd) : texts_(kOptions.size()) {
  const TBridgeRec defaults = NewBridgeDefaults();
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const BridgeOption& row = kOptions[i];
    // The help is made here, once, from the defaults of a new bridge, for edit as well as for add:
    // it does not show the values of the bridge being edited.
    CLI::Option* option = command.add_option(std::string(row.flag), texts_[i], row.help(defaults));
    option->type_name(std::string(row.valueName));
    if (forAdd && row.requiredToAdd) option->required();
    // Row, text and option share the index `i` across kOptions, texts_ and options_; Changes
    // relies on that.
    options_.push_back(option);
  }
}

BridgeChanges BridgeOptionParser::Changes() const {
  std::vector<std::pair<const BridgeOption*, std::string>> given;
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    // The count tells whether the option was given, which the text cannot: an empty --name is a
    // change that clears the name, while an absent one leaves it alone.
    if (options_[i]->count() > 0) given.emplace_back(&kOptions[i], texts_[i]);
  }
  return BridgeChanges(std::move(given));
}

std::string CheckedPortName(std::string_view text) {
  for (int n = 1; n <= kComPortCount; ++n) {
    std::string name = "COM" + std::to_string(n);
    // The lengths are compared first because std::equal would otherwise read past the end of
    // `name`. Only the letters of `text` are raised, as `name` is already in capitals: "com5"
    // matches at 5, while "COM05" matches nothing. std::toupper is undefined for a negative char,
    // hence the cast.
    const bool same = text.size() == name.size() &&
                      std::equal(text.begin(), text.end(), name.begin(),
                                 [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    if (same) return name;
  }
  throw UserError(Quoted(text) + " is not a port name: use COM1 to COM" + std::to_string(kComPortCount));
}

}  // namespace brisko::cli
