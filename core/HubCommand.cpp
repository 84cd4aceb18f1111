#include "HubCommand.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "DecimalText.h"
#include "PrintableText.h"
#include "ServerAddress.h"

namespace brisko::hub {

namespace {

// The option names of the text; each takes its value after '='.
constexpr std::string_view kReconnect = "--reconnect";
constexpr std::string_view kNoDefaultRoute = "--no-default-fc-route";
constexpr std::string_view kCreateFilter = "--create-filter";
constexpr std::string_view kAddFilters = "--add-filters";
constexpr std::string_view kBiRoute = "--bi-route";
constexpr std::string_view kUseDriver = "--use-driver";
constexpr std::string_view kIto = "--ito";
constexpr std::string_view kBaud = "--baud";
constexpr std::string_view kDelayDisconnect = "--delay-disconnect";
constexpr std::string_view kRfc2217 = "--rfc2217";

// The options known as arguments, so that an error tells a misplaced option
// from an unknown one; --delay-disconnect too, where a filter group that
// lost its quotes splits.
constexpr std::array<std::string_view, 10> kOptionNames = {
    kReconnect, kNoDefaultRoute, kCreateFilter,    kAddFilters, kBiRoute, kUseDriver,
    kIto,       kBaud,           kDelayDisconnect, kRfc2217};

// The option that opens a connect filter's group, and nowhere else.
constexpr std::string_view kConnect = "--connect";

// The fixed values, and the fixed parts of the others.
constexpr std::string_view kAllRoutes = "All:All";
constexpr std::string_view kPinmap = "pinmap";
constexpr std::string_view kPinmapFilter = "pinmap:--dtr=connect";
constexpr std::string_view kConnectFilterKind = "pin2con,";
constexpr std::string_view kConnectFilterPrefix = "pc";
constexpr std::string_view kSerialDriver = "serial";
constexpr std::string_view kTcpDriver = "tcp";
constexpr std::string_view kSerialPortPrefix = R"(\\.\CNCA)";

std::string Valued(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

std::string Numbered(std::string_view name, std::int64_t value) { return Valued(name, std::to_string(value)); }

// The signal words that a connect filter takes, as its errors list them.
std::string SignalWords(std::string_view separator, std::string_view lastSeparator) {
  return ConnectModeWords(cnRing, separator, lastSeparator);
}

// "0,2,4": the serial side's hub port of each bridge, two apart, as the
// pinmap filter lists them.
std::string SerialHubPorts(std::size_t bridges) {
  std::string text;
  for (std::size_t i = 0; i < bridges; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(2 * i);
  }
  return text;
}

std::string PinmapPorts(std::size_t bridges) { return SerialHubPorts(bridges) + ":" + std::string(kPinmap); }

// The connect filter's options stand between double quotes, so that the
// splitter keeps them one argument; the filter is bound to the serial side.
std::string ConnectFilterText(const BridgeCommand& bridge, std::size_t serialPort) {
  const BridgeConfig& config = bridge.config;
  const std::string name = std::string(kConnectFilterPrefix) + std::to_string(bridge.filterSlot);
  std::string options = Valued(kConnect, ConnectModeWord(*config.connectOn));
  if (config.disconnectDelayMs != 0) options += " " + Numbered(kDelayDisconnect, config.disconnectDelayMs);
  return " " + Valued(kCreateFilter, std::string(kConnectFilterKind) + name + ":\"" + options + "\"") + " " +
         Valued(kAddFilters, std::to_string(serialPort) + ":" + name);
}

std::string BridgeText(const BridgeCommand& bridge, std::size_t serialPort) {
  const BridgeConfig& config = bridge.config;
  std::string text = config.connectOn ? ConnectFilterText(bridge, serialPort) : std::string();
  text += " " + Valued(kBiRoute, std::to_string(serialPort) + ":" + std::to_string(serialPort + 1)) + " " +
          Valued(kUseDriver, kSerialDriver) + " " + Numbered(kIto, config.rxDelayMs) + " " +
          Numbered(kBaud, config.baud) + " " + std::string(kSerialPortPrefix) + std::to_string(config.pairIndex);
  if (config.rfc2217) text += " " + Valued(kRfc2217, LineFormatText(*config.rfc2217));
  return text + " " + Valued(kUseDriver, kTcpDriver) + " " + ServerArgument(config.host, config.tcpPort);
}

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

// Walks the vector front to back; every failure names the argument it stands at.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

  bool AtEnd() const { return next_ == args_.size(); }
  // Whether the next argument is an option `name` with a value.
  bool NextIs(std::string_view name) const { return !AtEnd() && args_[next_].starts_with(Valued(name, "")); }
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
    FailUnexpected(arg, expected);
  }

  // The value of the option `name`, which `expected` describes.
  std::string_view TakeOption(std::string_view name, std::string_view expected) {
    return TakeValue(Valued(name, ""), expected);
  }

  // The next argument, which must be `name`=`value` and nothing more.
  void TakeExactly(std::string_view name, std::string_view value) {
    const std::string text = Valued(name, value);
    const std::string_view arg = Take(text);
    if (arg != text) FailUnexpected(arg, text);
  }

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
  [[noreturn]] void FailUnexpected(std::string_view arg, std::string_view expected) const {
    if (arg.starts_with("--") && !IsKnownOption(arg))
      Fail("unknown option " + std::string(arg.substr(0, arg.find('='))));
    Fail("expected " + std::string(expected) + " here");
  }

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
};

struct ParsedBridge {
  BridgeCommand command;
  unsigned routeFrom = 0;
  unsigned routeTo = 0;
  std::size_t routePosition = 0;
};

// The ports that the pinmap filter lists, as SerialHubPorts writes them.
std::string ReadPinmapPorts(ArgumentReader& reader) {
  const std::string pinmapSuffix = ":" + std::string(kPinmap);
  const std::string_view value = reader.TakeOption(kAddFilters, Valued(kAddFilters, "<serial ports>" + pinmapSuffix));
  std::string_view list = value;
  if (!list.ends_with(pinmapSuffix)) reader.Fail("the first filter binding must be <serial ports>" + pinmapSuffix);
  list.remove_suffix(pinmapSuffix.size());
  std::string ports;
  for (;;) {
    const std::size_t comma = list.find(',');
    if (!ports.empty()) ports += ',';
    ports += std::to_string(reader.NumberOf<unsigned>(list.substr(0, comma), "hub port number"));
    if (comma == std::string_view::npos) return ports;
    list.remove_prefix(comma + 1);
  }
}

// "--connect=<word>[ --delay-disconnect=<ms>]", the quoted option group of a connect filter.
void ReadConnectOptions(ArgumentReader& reader, std::string_view options, BridgeConfig& bridge) {
  const std::size_t blank = options.find(' ');
  const auto word = After(options.substr(0, blank), Valued(kConnect, ""));
  if (!word) {
    reader.Fail("a connect filter's options must begin with " + Valued(kConnect, "<" + SignalWords("|", "|") + ">"));
  }
  const std::optional<TConnectMode> mode = ConnectModeOf(*word);
  if (!mode || *mode >= cnAlways) {
    reader.Fail("unknown connect signal '" + std::string(*word) + "'; expected " + SignalWords(", ", " or "));
  }
  bridge.connectOn = *mode;
  if (blank == std::string_view::npos) return;
  const auto delay = After(options.substr(blank + 1), Valued(kDelayDisconnect, ""));
  if (!delay)
    reader.Fail("after " + std::string(kConnect) + " only " + Valued(kDelayDisconnect, "<ms>") + " may follow");
  bridge.disconnectDelayMs = reader.NumberOf<std::int32_t>(*delay, "disconnect delay in milliseconds");
}

// The connect filter and its binding to the bridge's serial port.
void ReadConnectFilter(ArgumentReader& reader, unsigned serialPort, BridgeCommand& bridge) {
  const std::string kind = Valued(kCreateFilter, kConnectFilterKind);
  const std::string_view value = reader.TakeValue(kind, kind + std::string(kConnectFilterPrefix) + "<slot>:<options>");
  const auto nameAndOptions = SplitAtColon(value);
  if (!nameAndOptions)
    reader.Fail("a connect filter needs the form " + std::string(kConnectFilterKind) + "<name>:<options>");
  const auto [name, options] = *nameAndOptions;
  const auto slot = After(name, kConnectFilterPrefix);
  if (!slot) reader.Fail("a connect filter's name must be " + std::string(kConnectFilterPrefix) + "<slot>");
  bridge.filterSlot = reader.NumberOf<unsigned>(*slot, "slot number in the filter name");
  ReadConnectOptions(reader, options, bridge.config);

  const std::string binding = std::to_string(serialPort) + ":" + std::string(name);
  const auto bound = SplitAtColon(reader.TakeOption(kAddFilters, Valued(kAddFilters, binding)));
  if (!bound) reader.Fail("expected " + Valued(kAddFilters, binding));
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
  const std::string_view line = reader.TakeOption(kRfc2217, Valued(kRfc2217, "<line format>"));
  try {
    bridge.rfc2217 = ParseLineFormat(line);
  } catch (const std::invalid_argument& error) {
    reader.Fail(error.what());
  }
}

ParsedBridge ReadBridge(ArgumentReader& reader, unsigned serialPort) {
  ParsedBridge parsed;
  BridgeConfig& bridge = parsed.command.config;
  bridge.serialHubPort = serialPort;
  bridge.tcpHubPort = serialPort + 1;
  if (reader.NextIs(kCreateFilter)) ReadConnectFilter(reader, serialPort, parsed.command);
  if (reader.NextIs(kAddFilters)) {
    reader.FailAt(reader.Position() + 1,
                  "binds a filter that no " + std::string(kCreateFilter) + " right before it creates");
  }
  const auto route = SplitAtColon(reader.TakeOption(kBiRoute, Valued(kBiRoute, "<serial port>:<TCP port>")));
  if (!route) reader.Fail("a route needs the form <port>:<port>");
  parsed.routeFrom = reader.NumberOf<unsigned>(route->first, "hub port number");
  parsed.routeTo = reader.NumberOf<unsigned>(route->second, "hub port number");
  parsed.routePosition = reader.Position();
  reader.TakeExactly(kUseDriver, kSerialDriver);
  bridge.rxDelayMs = reader.TakeNumber<std::int32_t>(Valued(kIto, ""), "number of milliseconds");
  bridge.baud = reader.TakeNumber<std::int32_t>(Valued(kBaud, ""), "baud rate");
  bridge.pairIndex = reader.TakeNumber<unsigned>(kSerialPortPrefix, "pair number");
  if (reader.NextIs(kRfc2217)) ReadProtocol(reader, bridge);
  reader.TakeExactly(kUseDriver, kTcpDriver);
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
    const BridgeConfig& config = bridge.command.config;
    if (bridge.routeFrom != config.serialHubPort || bridge.routeTo != config.tcpHubPort) {
      reader.FailAt(bridge.routePosition, "this bridge must route its own ports " +
                                              std::to_string(config.serialHubPort) + ":" +
                                              std::to_string(config.tcpHubPort));
    }
  }
}

constexpr std::size_t kPinmapPosition = 4;

// Each bridge's serial hub port is two times its position (ReadBridge).
void CheckPinmap(const ArgumentReader& reader, const std::string& listed, std::size_t bridges) {
  const std::string expected = SerialHubPorts(bridges);
  if (listed != expected) {
    reader.FailAt(kPinmapPosition, "the pinmap filter must list the serial ports " + expected + ", one per bridge");
  }
}

}  // namespace

std::string FormatHubCommand(const HubCommand& command) {
  std::string text = " " + Numbered(kReconnect, command.reconnectMs) + " " + Valued(kNoDefaultRoute, kAllRoutes) + " " +
                     Valued(kCreateFilter, kPinmapFilter) + " " +
                     Valued(kAddFilters, PinmapPorts(command.bridges.size()));
  for (std::size_t i = 0; i < command.bridges.size(); ++i) text += BridgeText(command.bridges[i], 2 * i);
  return text;
}

HubCommand ParseHubCommand(const std::vector<std::string>& args) {
  ArgumentReader reader(args);
  HubCommand command;
  command.reconnectMs = reader.TakeNumber<std::int32_t>(Valued(kReconnect, ""), "number of milliseconds");
  reader.TakeExactly(kNoDefaultRoute, kAllRoutes);
  reader.TakeExactly(kCreateFilter, kPinmapFilter);
  const std::string pinmapPorts = ReadPinmapPorts(reader);

  std::vector<ParsedBridge> parsed;
  do parsed.push_back(ReadBridge(reader, static_cast<unsigned>(2 * parsed.size())));
  while (!reader.AtEnd());
  CheckRoutes(reader, parsed);
  for (ParsedBridge& bridge : parsed) command.bridges.push_back(std::move(bridge.command));
  CheckPinmap(reader, pinmapPorts, command.bridges.size());
  return command;
}

}  // namespace brisko::hub
