#include "HubArguments.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "DecimalText.h"
#include "PrintableText.h"
#include "ServerAddress.h"

namespace brisko::hub {

namespace {

using namespace std::string_literals;

constexpr std::array<std::string_view, 10> kOptionNames = {
    "--reconnect", "--no-default-fc-route", "--create-filter", "--add-filters", "--bi-route", "--use-driver", "--ito",
    "--baud",      "--delay-disconnect",    "--rfc2217"};

constexpr std::string_view kSerialPortPrefix = R"(\\.\CNCA)";

// The text after `prefix`, or nullopt when `text` does not begin with it.
std::optional<std::string_view> After(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// "a:b" split at its first colon, or nullopt without one.
std::optional<std::pair<std::string_view, std::string_view>> SplitAtColon(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

bool IsKnownOption(std::string_view arg) {
  const std::string_view name = arg.substr(0, arg.find('='));
  return std::ranges::find(kOptionNames, name) != kOptionNames.end();
}

std::optional<TConnectMode> SignalOf(std::string_view word) {
  if (word == "dsr") return cnDsr;
  if (word == "cts") return cnCts;
  if (word == "dcd") return cnDcd;
  if (word == "ring") return cnRing;
  return std::nullopt;
}

// Walks the vector front to back; every failure names the argument it stands at.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

  bool AtEnd() const { return next_ == args_.size(); }
  std::string_view Peek() const { return args_[next_]; }
  // The 1-based number of the argument last taken.
  std::size_t Position() const { return next_; }

  // The next argument; `expected` describes it for the error when the vector ends.
  std::string_view Take(std::string_view expected) {
    if (AtEnd()) {
      throw HubUsageError("the arguments end where " + std::string(expected) + " should follow");
    }
    return args_[next_++];
  }

  // The next argument's text after `prefix`; an argument without it is an error.
  std::string_view TakeValue(std::string_view prefix, std::string_view expected) {
    const std::string_view arg = Take(expected);
    if (auto value = After(arg, prefix)) return *value;
    if (arg.starts_with("--") && !IsKnownOption(arg))
      Fail("unknown option " + std::string(arg.substr(0, arg.find('='))));
    Fail("expected " + std::string(expected) + " here");
  }

  void TakeExactly(std::string_view text) { TakeValue(text, text); }

  template <std::integral T>
  T TakeNumber(std::string_view prefix, std::string_view what) {
    const std::string_view text = TakeValue(prefix, std::string(prefix) + "<" + std::string(what) + ">");
    return NumberOf<T>(text, what);
  }

  // `text`, a part of the argument last taken, as a number.
  template <std::integral T>
  T NumberOf(std::string_view text, std::string_view what) {
    const auto value = ParseDecimal<T>(text);
    if (!value) Fail("'" + std::string(text) + "' is not a valid " + std::string(what));
    return *value;
  }

  [[noreturn]] void Fail(const std::string& reason) const { FailAt(Position(), reason); }

  [[noreturn]] void FailAt(std::size_t position, const std::string& reason) const {
    throw HubUsageError(
        Printable("argument " + std::to_string(position) + " '" + args_[position - 1] + "': " + reason));
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
};

struct ParsedBridge {
  BridgeConfig config;
  unsigned routeFrom = 0;
  unsigned routeTo = 0;
  std::size_t routePosition = 0;
};

std::vector<unsigned> ReadPinmapPorts(ArgumentReader& reader) {
  const std::string_view value = reader.TakeValue("--add-filters=", "--add-filters=<serial ports>:pinmap");
  std::string_view list = value;
  if (!list.ends_with(":pinmap")) reader.Fail("the first filter binding must be <serial ports>:pinmap");
  list.remove_suffix(std::string_view(":pinmap").size());
  std::vector<unsigned> ports;
  for (;;) {
    const std::size_t comma = list.find(',');
    ports.push_back(reader.NumberOf<unsigned>(list.substr(0, comma), "hub port number"));
    if (comma == std::string_view::npos) return ports;
    list.remove_prefix(comma + 1);
  }
}

// "--connect=<word>[ --delay-disconnect=<ms>]", the quoted option group of a connect filter.
void ReadConnectOptions(ArgumentReader& reader, std::string_view options, BridgeConfig& bridge) {
  const std::size_t blank = options.find(' ');
  const std::string_view connect = options.substr(0, blank);
  const auto word = After(connect, "--connect=");
  if (!word) reader.Fail("a connect filter's options must begin with --connect=<dsr|cts|dcd|ring>");
  bridge.connectOn = SignalOf(*word);
  if (!bridge.connectOn)
    reader.Fail("unknown connect signal '" + std::string(*word) + "'; expected dsr, cts, dcd or ring");
  if (blank == std::string_view::npos) return;
  const auto delay = After(options.substr(blank + 1), "--delay-disconnect=");
  if (!delay) reader.Fail("after --connect only --delay-disconnect=<ms> may follow");
  bridge.disconnectDelayMs = reader.NumberOf<std::int32_t>(*delay, "disconnect delay in milliseconds");
}

// The connect filter and its binding to the bridge's serial port.
void ReadConnectFilter(ArgumentReader& reader, unsigned serialPort, BridgeConfig& bridge) {
  const std::string_view value =
      reader.TakeValue("--create-filter=pin2con,", "--create-filter=pin2con,pc<slot>:<options>");
  const auto nameAndOptions = SplitAtColon(value);
  if (!nameAndOptions) reader.Fail("a connect filter needs the form pin2con,<name>:<options>");
  const auto [name, options] = *nameAndOptions;
  const auto slot = After(name, "pc");
  if (!slot) reader.Fail("a connect filter's name must be pc<slot>");
  reader.NumberOf<unsigned>(*slot, "slot number in the filter name");
  ReadConnectOptions(reader, options, bridge);

  const std::string binding = std::to_string(serialPort) + ":" + std::string(name);
  const auto bound = SplitAtColon(reader.TakeValue("--add-filters=", "--add-filters=" + binding));
  if (!bound) reader.Fail("expected --add-filters=" + binding);
  if (bound->second != name) {
    reader.Fail("binds filter " + std::string(bound->second) + ", but the filter just created is " + std::string(name));
  }
  if (reader.NumberOf<unsigned>(bound->first, "hub port number") != serialPort) {
    reader.Fail("filter " + std::string(name) + " must be bound to this bridge's serial port " +
                std::to_string(serialPort));
  }
}

// "<host>:<port>" with an IPv6 host in brackets, read by the same rules as
// the editor and the command builder apply.
void ReadServer(ArgumentReader& reader, BridgeConfig& bridge) {
  const std::string_view text = reader.Take("<host>:<port>");
  ServerArgumentParts server;
  try {
    server = ParseServerArgument(text);
  } catch (const std::invalid_argument& error) {
    reader.Fail(error.what());
  }
  bridge.host = std::move(server.host);
  bridge.tcpPort = reader.NumberOf<std::int64_t>(server.port, "server port");
}

// "--rfc2217=<line format>": the TCP side speaks RFC 2217.
void ReadProtocol(ArgumentReader& reader, BridgeConfig& bridge) {
  const std::string_view line = reader.TakeValue("--rfc2217=", "--rfc2217=<line format>");
  try {
    bridge.rfc2217 = ParseLineFormat(line);
  } catch (const std::invalid_argument& error) {
    reader.Fail(error.what());
  }
}

ParsedBridge ReadBridge(ArgumentReader& reader, unsigned serialPort) {
  ParsedBridge parsed;
  BridgeConfig& bridge = parsed.config;
  bridge.serialHubPort = serialPort;
  bridge.tcpHubPort = serialPort + 1;
  if (!reader.AtEnd() && reader.Peek().starts_with("--create-filter=")) ReadConnectFilter(reader, serialPort, bridge);
  if (!reader.AtEnd() && reader.Peek().starts_with("--add-filters=")) {
    reader.FailAt(reader.Position() + 1, "binds a filter that no --create-filter right before it creates");
  }
  const auto route = SplitAtColon(reader.TakeValue("--bi-route=", "--bi-route=<serial port>:<TCP port>"));
  if (!route) reader.Fail("a route needs the form <port>:<port>");
  parsed.routeFrom = reader.NumberOf<unsigned>(route->first, "hub port number");
  parsed.routeTo = reader.NumberOf<unsigned>(route->second, "hub port number");
  parsed.routePosition = reader.Position();
  reader.TakeExactly("--use-driver=serial");
  bridge.rxDelayMs = reader.TakeNumber<std::int32_t>("--ito=", "number of milliseconds");
  bridge.baud = reader.TakeNumber<std::int32_t>("--baud=", "baud rate");
  bridge.pairIndex = reader.TakeNumber<unsigned>(kSerialPortPrefix, "pair number");
  if (!reader.AtEnd() && reader.Peek().starts_with("--rfc2217=")) ReadProtocol(reader, bridge);
  reader.TakeExactly("--use-driver=tcp");
  ReadServer(reader, bridge);
  return parsed;
}

// Every route joins its own bridge's two ports, which the text defines.
void CheckRoutes(const ArgumentReader& reader, const std::vector<ParsedBridge>& bridges) {
  const auto portCount = static_cast<unsigned>(2 * bridges.size());
  for (const ParsedBridge& bridge : bridges) {
    for (unsigned port : {bridge.routeFrom, bridge.routeTo}) {
      if (port >= portCount) {
        reader.FailAt(bridge.routePosition, "route to undefined port " + std::to_string(port) +
                                                "; the text defines ports 0 to " + std::to_string(portCount - 1));
      }
    }
    const BridgeConfig& config = bridge.config;
    if (bridge.routeFrom != config.serialHubPort || bridge.routeTo != config.tcpHubPort) {
      reader.FailAt(bridge.routePosition, "this bridge must route its own ports " +
                                              std::to_string(config.serialHubPort) + ":" +
                                              std::to_string(config.tcpHubPort));
    }
  }
}

constexpr std::size_t kPinmapPosition = 4;

void CheckPinmap(const ArgumentReader& reader, const std::vector<unsigned>& listed,
                 const std::vector<BridgeConfig>& bridges) {
  std::vector<unsigned> serialPorts;
  std::string expected;
  for (const BridgeConfig& bridge : bridges) {
    serialPorts.push_back(bridge.serialHubPort);
    expected += (expected.empty() ? "" : ",") + std::to_string(bridge.serialHubPort);
  }
  if (listed != serialPorts) {
    reader.FailAt(kPinmapPosition, "the pinmap filter must list the serial ports " + expected + ", one per bridge");
  }
}

}  // namespace

HubConfig ParseHubArguments(const std::vector<std::string>& args) {
  ArgumentReader reader(args);
  HubConfig config;
  config.reconnectMs = reader.TakeNumber<std::int32_t>("--reconnect=", "number of milliseconds");
  reader.TakeExactly("--no-default-fc-route=All:All");
  reader.TakeExactly("--create-filter=pinmap:--dtr=connect");
  const std::vector<unsigned> pinmapPorts = ReadPinmapPorts(reader);

  std::vector<ParsedBridge> parsed;
  do parsed.push_back(ReadBridge(reader, static_cast<unsigned>(2 * parsed.size())));
  while (!reader.AtEnd());
  CheckRoutes(reader, parsed);
  for (ParsedBridge& bridge : parsed) config.bridges.push_back(std::move(bridge.config));
  CheckPinmap(reader, pinmapPorts, config.bridges);
  return config;
}

}  // namespace brisko::hub
