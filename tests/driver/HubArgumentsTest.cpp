/*
 * Checks that the hub's argument parser is the exact counterpart of the text that the manager
 * composes. A parameter text is quoted into a command line, split again and stripped of the
 * program name before ParseHubArguments turns it into a HubConfig or throws HubUsageError. Fixed
 * tables cover accepted values and the full wording of refusals. Two broader tests then compare
 * both sides: random bridge sets go through BuildHubParams and back, and a list of server
 * addresses is put to the editor's check and to the parser. The helpers that build expected
 * bridges are shared by the tables and the random generator.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <vector>

#include "CommandLine.h"
#include "DriverTools.h"
#include "HubArguments.h"
#include "HubParams.h"
#include "ServerAddress.h"

namespace brisko::hub {
namespace {

// The hub's argument vector for `params`, as the tool runner delivers it.
std::vector<std::string> Delivered(std::string_view params) {
  // The program path contains a blank on purpose: only if the quoting holds it together does
  // erasing one element remove the whole path. What remains starts at the argument that the error
  // messages call number 1.
  auto args = SplitCommandLine(QuotedCommand("/opt/brisko dir/driver/brisko-hub", params));
  args.erase(args.begin());
  return args;
}

// Lets a HubUsageError pass through to the caller, which the refusal test depends on.
HubConfig Parse(std::string_view params) { return ParseHubArguments(Delivered(params)); }

// Derives both hub ports from the row: the serial side is 2 * row and the TCP side one more, so
// row 1 gives 2 and 3, matching --bi-route=2:3. An empty connectOn means a bridge without a
// connect filter; the delay of 0 is also what a filter without --delay-disconnect yields.
BridgeConfig Bridge(unsigned row, unsigned pair, std::int32_t baud, std::int32_t rxDelay, std::string host,
                    std::int64_t port, std::optional<TConnectMode> connectOn = {}, std::int32_t disconnectDelay = 0) {
  return {2 * row, 2 * row + 1, pair, baud, rxDelay, connectOn, disconnectDelay, std::move(host), port};
}

// Works on its own copy of the bridge, so it can wrap a call of Bridge directly in a table row.
BridgeConfig Rfc2217(BridgeConfig bridge, LineFormat line) {
  bridge.rfc2217 = line;
  return bridge;
}

TEST(HubArguments, ReadsTheWorkedExample) {
  const HubConfig config = Parse(
      R"( --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=0,2:pinmap)"
      R"( --bi-route=0:1 --use-driver=serial --ito=10 --baud=9600 \\.\CNCA2 --use-driver=tcp 10.1.1.21:9761)"
      R"( --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500" --add-filters=2:pc1)"
      R"( --bi-route=2:3 --use-driver=serial --ito=20 --baud=19200 \\.\CNCA1 --use-driver=tcp 10.1.1.20:9761)");
  // Bridges are expected in the order of the text, not of their pair numbers: row 0 uses pair 2
  // and row 1 uses pair 1. The filter stands in front of the route it belongs to, so dsr and 500
  // end up in row 1 and leave row 0 without a connect signal.
  const HubConfig expected{
      10000, {Bridge(0, 2, 9600, 10, "10.1.1.21", 9761), Bridge(1, 1, 19200, 20, "10.1.1.20", 9761, cnDsr, 500)}};
  EXPECT_EQ(config, expected);
}

// These four arguments open a text with exactly one bridge, since pinmap is bound to serial port 0
// alone. Two bridges need 0,2 there, so such texts have to bring their own binding.
constexpr std::string_view kHead =
    R"( --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=0:pinmap)";

// Values that are well formed but for the hub to judge pass through unchanged.
TEST(HubArguments, PassesOnValuesForTheHubToJudge) {
  struct Case {
    const char* what;
    // Follows kHead directly, so it begins with the fifth argument, either a connect filter or the
    // route.
    std::string bridgeText;
    BridgeConfig expected;
  };
  // Ends right after --ito=, so a row that appends it goes on with the RX delay itself: "0
  // --baud=9600" gives a delay of 0, and "-20 --baud=-1" a delay of -20.
  const std::string route = R"( --bi-route=0:1 --use-driver=serial --ito=)";
  // The parser checks form, not range: ports -5 and 70000 come through as numbers, as do negative
  // delays and baud rates. Brackets around an IPv6 host are taken off, while its zone stays. The
  // slot in a filter name leaves no trace in the result, so pc99 may sit on a bridge with pair 1.
  // The parity letter may be in lower case.
  const std::vector<Case> cases = {
      {"IPv6 server in brackets", route + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp [::1]:9761)",
       Bridge(0, 1, 9600, 0, "::1", 9761)},
      {"server by name", route + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp device-7.lan:23)",
       Bridge(0, 1, 9600, 0, "device-7.lan", 23)},
      {"server port 0", route + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp 127.0.0.1:0)",
       Bridge(0, 1, 9600, 0, "127.0.0.1", 0)},
      {"server port above 65535", route + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp 127.0.0.1:70000)",
       Bridge(0, 1, 9600, 0, "127.0.0.1", 70000)},
      {"negative server port", route + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp 127.0.0.1:-5)",
       Bridge(0, 1, 9600, 0, "127.0.0.1", -5)},
      {"IPv6 server with a zone", route + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp [fe80::1%lo]:9761)",
       Bridge(0, 1, 9600, 0, "fe80::1%lo", 9761)},
      {"negative RX delay and baud", route + R"(-20 --baud=-1 \\.\CNCA1 --use-driver=tcp h:1)",
       Bridge(0, 1, -1, -20, "h", 1)},
      {"pair 0 and pair 300", route + R"(0 --baud=1 \\.\CNCA300 --use-driver=tcp h:1)", Bridge(0, 300, 1, 0, "h", 1)},
      {"negative disconnect delay",
       R"( --create-filter=pin2con,pc4:"--connect=ring --delay-disconnect=-7" --add-filters=0:pc4)" + route +
           R"(0 --baud=1 \\.\CNCA1 --use-driver=tcp h:1)",
       Bridge(0, 1, 1, 0, "h", 1, cnRing, -7)},
      {"connect filter of slot 99 without a delay",
       R"( --create-filter=pin2con,pc99:--connect=cts --add-filters=0:pc99)" + route +
           R"(0 --baud=1 \\.\CNCA1 --use-driver=tcp h:1)",
       Bridge(0, 1, 1, 0, "h", 1, cnCts)},
      {"RFC 2217 with 7 bits, even parity", route + R"(0 --baud=1 \\.\CNCA1 --rfc2217=7E --use-driver=tcp h:1)",
       Rfc2217(Bridge(0, 1, 1, 0, "h", 1), {7, Parity::Even})},
      {"RFC 2217 line format in lower case", route + R"(0 --baud=1 \\.\CNCA1 --rfc2217=8n --use-driver=tcp h:1)",
       Rfc2217(Bridge(0, 1, 1, 0, "h", 1), {8, Parity::None})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HubConfig config = Parse(std::string(kHead) + c.bridgeText);
    // Only the bridges are compared, because the settings in front of them come from kHead and are
    // the same for all rows.
    EXPECT_EQ(config.bridges, std::vector<BridgeConfig>{c.expected});
  }
}

TEST(HubArguments, RefusesTextsOutsideTheGrammar) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::string head(kHead);
  // Stops before the pinmap binding, so that a row can supply its own as argument 4, be it faulty
  // or the 0,2 that two bridges need.
  const std::string head2 = R"( --reconnect=1 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect)";
  const std::string serial = R"( --use-driver=serial --ito=10 --baud=9600 \\.\CNCA2)";
  const std::string tcp = " --use-driver=tcp 10.1.1.21:9761";
  const std::string bridge0 = " --bi-route=0:1" + serial + tcp;
  // Differs from bridge0 only in its route. Adding it raises the defined ports from 0 to 1 up to 0
  // to 3, which changes the verdict on --bi-route=0:3: with one bridge port 3 is undefined, with
  // two it exists but belongs to the other bridge.
  const std::string bridge1 = " --bi-route=2:3" + serial + tcp;
  // The quotes keep both options in one argument after splitting. Without them
  // --delay-disconnect=500 becomes an argument of its own, standing where the binding is due, and
  // one row below tests just that.
  const std::string filter = R"( --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500")";
  // To work out the number in a message, count from kHead, which fills 1 to 4. A plain bridge then
  // takes 5 for its route, 6 to 9 for the serial side and 10 and 11 for the TCP side, so " extra"
  // behind it is argument 12. A connect filter uses 5 and its binding 6, which moves the route to
  // 7. A text that ends too early has no argument to blame, so its message names what should
  // follow instead.
  const std::vector<Case> cases = {
      {"empty text", "", "the arguments end where --reconnect=<number of milliseconds> should follow"},
      {"unknown option", " --verbose" + head, "argument 1 '--verbose': unknown option --verbose"},
      {"reconnect time not a number", " --reconnect=ten",
       "argument 1 '--reconnect=ten': 'ten' is not a valid number of milliseconds"},
      {"altered fixed route option", " --reconnect=1 --no-default-fc-route=All:None",
       "argument 2 '--no-default-fc-route=All:None': expected --no-default-fc-route=All:All here"},
      {"pinmap filter missing", " --reconnect=1 --no-default-fc-route=All:All" + bridge0,
       "argument 3 '--bi-route=0:1': expected --create-filter=pinmap:--dtr=connect here"},
      {"head without bridges", head, "the arguments end where --bi-route=<serial port>:<TCP port> should follow"},
      {"pinmap binding names another filter", head2 + " --add-filters=0:pinmux" + bridge0,
       "argument 4 '--add-filters=0:pinmux': the first filter binding must be <serial ports>:pinmap"},
      {"pinmap list with an empty item", head2 + " --add-filters=0,,2:pinmap" + bridge0 + bridge1,
       "argument 4 '--add-filters=0,,2:pinmap': '' is not a valid hub port number"},
      {"pinmap list lacks a serial side", head2 + " --add-filters=0:pinmap" + bridge0 + bridge1,
       "argument 4 '--add-filters=0:pinmap': the pinmap filter must list the serial ports 0,2, one per bridge"},
      {"pinmap list names a TCP side", head2 + " --add-filters=0,3:pinmap" + bridge0 + bridge1,
       "argument 4 '--add-filters=0,3:pinmap': the pinmap filter must list the serial ports 0,2, one per bridge"},
      {"route to an undefined port", head + " --bi-route=0:3" + serial + tcp,
       "argument 5 '--bi-route=0:3': route to undefined port 3; the text defines ports 0 to 1"},
      {"routes crossing two bridges", head2 + " --add-filters=0,2:pinmap --bi-route=0:3" + serial + tcp + bridge1,
       "argument 5 '--bi-route=0:3': this bridge must route its own ports 0:1"},
      {"route without a colon", head + " --bi-route=0-1" + serial + tcp,
       "argument 5 '--bi-route=0-1': a route needs the form <port>:<port>"},
      {"unknown option inside a bridge", head + R"( --bi-route=0:1 --use-driver=serial --itox=10)",
       "argument 7 '--itox=10': unknown option --itox"},
      {"options of a bridge swapped", head + R"( --bi-route=0:1 --use-driver=serial --baud=9600 --ito=10)",
       "argument 7 '--baud=9600': expected --ito=<number of milliseconds> here"},
      {"baud rate beyond 32 bits", head + R"( --bi-route=0:1 --use-driver=serial --ito=1 --baud=99999999999)",
       "argument 8 '--baud=99999999999': '99999999999' is not a valid baud rate"},
      {"hidden port of another name", head + R"( --bi-route=0:1 --use-driver=serial --ito=1 --baud=1 \\.\COM2)",
       R"(argument 9 '\\.\COM2': expected \\.\CNCA<pair number> here)"},
      {"hidden port without a number", head + R"( --bi-route=0:1 --use-driver=serial --ito=1 --baud=1 \\.\CNCAx)",
       R"(argument 9 '\\.\CNCAx': 'x' is not a valid pair number)"},
      {"text ends before the TCP side", head + " --bi-route=0:1" + serial,
       "the arguments end where --use-driver=tcp should follow"},
      {"TCP side with another driver", head + " --bi-route=0:1" + serial + " --use-driver=udp 10.1.1.21:9761",
       "argument 10 '--use-driver=udp': expected --use-driver=tcp here"},
      {"server without a port", head + " --bi-route=0:1" + serial + " --use-driver=tcp 10.1.1.21",
       "argument 11 '10.1.1.21': expected <host>:<port>"},
      {"server port not a number", head + " --bi-route=0:1" + serial + " --use-driver=tcp 10.1.1.21:telnet",
       "argument 11 '10.1.1.21:telnet': 'telnet' is not a valid server port"},
      {"IPv6 server without brackets", head + " --bi-route=0:1" + serial + " --use-driver=tcp ::1:9761",
       "argument 11 '::1:9761': an IPv6 address must stand in brackets, as in [::1]:9761"},
      {"empty host", head + " --bi-route=0:1" + serial + " --use-driver=tcp :9761",
       "argument 11 ':9761': not a valid server host: it is empty"},
      {"empty host in brackets", head + " --bi-route=0:1" + serial + " --use-driver=tcp []:9761",
       "argument 11 '[]:9761': not a valid server host: it is empty"},
      {"newline in a host", head + " --bi-route=0:1" + serial + " --use-driver=tcp \"dev\nice:9761\"",
       "argument 11 'dev\\x0Aice:9761': not a valid server host: it may not contain blanks, double quotes or control "
       "characters"},
      {"escape character in a host", head + " --bi-route=0:1" + serial + " --use-driver=tcp dev\x1b[2J:9761",
       "argument 11 'dev\\x1B[2J:9761': not a valid server host: it may not contain blanks, double quotes or control "
       "characters"},
      {"IPv4 address in brackets", head + " --bi-route=0:1" + serial + " --use-driver=tcp [10.1.1.21]:9761",
       "argument 11 '[10.1.1.21]:9761': not a valid server host: only an IPv6 address may stand in brackets"},
      {"IPv6 server without a port", head + " --bi-route=0:1" + serial + " --use-driver=tcp [::1]",
       "argument 11 '[::1]': an IPv6 server needs the form [<address>]:<port>"},
      {"argument after the last bridge", head + bridge0 + " extra",
       "argument 12 'extra': expected --bi-route=<serial port>:<TCP port> here"},
      {"filter options without their quotes",
       head + " --create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500 --add-filters=0:pc1" + bridge0,
       "argument 6 '--delay-disconnect=500': expected --add-filters=0:pc1 here"},
      {"filter of another kind", head + R"( --create-filter=pin2dtr,pc1:--connect=dsr --add-filters=0:pc1)" + bridge0,
       "argument 5 '--create-filter=pin2dtr,pc1:--connect=dsr': "
       "expected --create-filter=pin2con,pc<slot>:<options> here"},
      {"filter without options", head + " --create-filter=pin2con,pc1 --add-filters=0:pc1" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1': a connect filter needs the form pin2con,<name>:<options>"},
      {"filter name not pc<slot>", head + " --create-filter=pin2con,con1:--connect=dsr --add-filters=0:con1" + bridge0,
       "argument 5 '--create-filter=pin2con,con1:--connect=dsr': a connect filter's name must be pc<slot>"},
      {"filter name with a bad slot", head + " --create-filter=pin2con,pcX:--connect=dsr --add-filters=0:pcX" + bridge0,
       "argument 5 '--create-filter=pin2con,pcX:--connect=dsr': 'X' is not a valid slot number in the filter name"},
      {"filter options without --connect", head + R"( --create-filter=pin2con,pc1:"--delay-disconnect=5")" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1:--delay-disconnect=5': "
       "a connect filter's options must begin with --connect=<dsr|cts|dcd|ring>"},
      {"unknown connect signal", head + " --create-filter=pin2con,pc1:--connect=rts --add-filters=0:pc1" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1:--connect=rts': "
       "unknown connect signal 'rts'; expected dsr, cts, dcd or ring"},
      {"unknown filter option", head + R"( --create-filter=pin2con,pc1:"--connect=dsr --hold=5")" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1:--connect=dsr --hold=5': "
       "after --connect only --delay-disconnect=<ms> may follow"},
      {"disconnect delay not a number",
       head + R"( --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=soon")" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=soon': "
       "'soon' is not a valid disconnect delay in milliseconds"},
      {"created filter left unbound", head + filter + bridge0,
       "argument 6 '--bi-route=0:1': expected --add-filters=0:pc1 here"},
      {"bound filter never created", head + " --add-filters=0:pc1" + bridge0,
       "argument 5 '--add-filters=0:pc1': binds a filter that no --create-filter right before it creates"},
      {"binding names another filter", head + filter + " --add-filters=0:pc2" + bridge0,
       "argument 6 '--add-filters=0:pc2': binds filter pc2, but the filter just created is pc1"},
      {"filter bound to the TCP side", head + filter + " --add-filters=1:pc1" + bridge0,
       "argument 6 '--add-filters=1:pc1': filter pc1 must be bound to this bridge's serial port 0"},
      // Found by the fuzz target: a control character is shown as \xHH, never raw.
      {"control character as the first argument", " \x04",
       R"(argument 1 '\x04': expected --reconnect=<number of milliseconds> here)"},
      {"newline in the server port", head + " --bi-route=0:1" + serial + " --use-driver=tcp 10.1.1.21:97\n61",
       R"(argument 11 '10.1.1.21:97\x0A61': '97\x0A61' is not a valid server port)"},
      {"line format that is no line format", head + " --bi-route=0:1" + serial + " --rfc2217=7X" + tcp,
       "argument 10 '--rfc2217=7X': '7X' is not a line format: give the data bits (5 to 8) and the parity (N, O, E, "
       "M or S), as in 8N or 7E"},
      {"RFC 2217 without a line format", head + " --bi-route=0:1" + serial + " --rfc2217" + tcp,
       "argument 10 '--rfc2217': expected --use-driver=tcp here"},
      {"RFC 2217 after the TCP side", head + " --bi-route=0:1" + serial + tcp + " --rfc2217=7E",
       "argument 12 '--rfc2217=7E': expected --bi-route=<serial port>:<TCP port> here"},
      {"RFC 2217 before the hidden port",
       head + R"( --bi-route=0:1 --use-driver=serial --ito=1 --baud=1 --rfc2217=7E \\.\CNCA1)" + tcp,
       R"(argument 9 '--rfc2217=7E': expected \\.\CNCA<pair number> here)"},
      {"fixed option with more after it", " --reconnect=1 --no-default-fc-route=All:All,x",
       "argument 2 '--no-default-fc-route=All:All,x': expected --no-default-fc-route=All:All here"},
      {"driver name with more after it", head + R"( --bi-route=0:1 --use-driver=serials --ito=1)",
       "argument 6 '--use-driver=serials': expected --use-driver=serial here"},
      {"connect filter on always", head + " --create-filter=pin2con,pc1:--connect=always --add-filters=0:pc1" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1:--connect=always': "
       "unknown connect signal 'always'; expected dsr, cts, dcd or ring"},
      {"connect signal by brisko's alias",
       head + " --create-filter=pin2con,pc1:--connect=ri --add-filters=0:pc1" + bridge0,
       "argument 5 '--create-filter=pin2con,pc1:--connect=ri': "
       "unknown connect signal 'ri'; expected dsr, cts, dcd or ring"},
      {"escape sequence in an unknown option", " --\x1b[2J" + head,
       R"(argument 1 '--\x1B[2J': unknown option --\x1B[2J)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // StrEq compares the whole message, so any rewording in the parser has to be repeated in the
    // table. An exception of another type fails the row too, as does no exception at all.
    EXPECT_THAT([&] { Parse(c.text); }, testing::ThrowsMessage<HubUsageError>(testing::StrEq(c.message)));
  }
}

// Every text that the manager's builder can compose reads back into the
// values it was composed from.
class BridgeSetGenerator {
 public:
  // The seed fixes the whole sequence of sets for a given standard library. Another library may
  // turn the same seed into other sets, because the standard leaves the algorithms of the
  // distributions and of std::shuffle open.
  explicit BridgeSetGenerator(unsigned seed) : random_(seed) {}

  // The two inputs of BuildHubParams together with the configuration that must come back. The
  // entries of rows and expected.bridges match by position, while slots is indexed by slot number.
  struct BridgeSet {
    std::vector<std::string> rows;
    TBridgeSlots slots{};
    HubConfig expected;
  };

  // Needs rowCount to be at most kMaxBridges, since each row uses up one entry of slotNumbers.
  BridgeSet Next(std::size_t rowCount) {
    BridgeSet set;
    // The builder is not given a reconnect time by this test, so its text is expected to carry
    // this fixed value.
    set.expected.reconnectMs = 10000;
    std::array<int, kMaxBridges> slotNumbers{};
    for (int slot = 0; slot < kMaxBridges; ++slot) slotNumbers[static_cast<std::size_t>(slot)] = slot + 1;
    // Taking the first entries of a shuffled list gives distinct slots without retries and unties
    // slot order from row order. If it begins 2, 1, then COM1 goes to slot 2 and COM2 to slot 1,
    // yet COM1 is still expected as the first bridge.
    std::shuffle(slotNumbers.begin(), slotNumbers.end(), random_);
    for (std::size_t row = 0; row < rowCount; ++row) {
      // A reference into the set: the assignment below fills the slot itself, and the expectation
      // is then computed from the stored record.
      TBridgeRec& bridge = set.slots[static_cast<std::size_t>(slotNumbers[row])];
      bridge = RandomBridge("COM" + std::to_string(row + 1));
      set.rows.push_back(bridge.COM.str());
      set.expected.bridges.push_back(Expected(bridge, static_cast<unsigned>(row)));
    }
    return set;
  }

 private:
  template <typename T>
  T Pick(std::initializer_list<T> choices) {
    // Both bounds are inclusive, hence the minus one. The list must not be empty, because size() -
    // 1 would wrap around to a huge index.
    std::uniform_int_distribution<std::size_t> which(0, choices.size() - 1);
    return choices.begin()[which(random_)];
  }

  std::int32_t AnyInt() {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // Ten fixed values and one drawn from the full range share the odds equally, so a given limit
    // such as kMin turns up about once in eleven calls; a plain draw over 32 bits would hardly
    // ever hit it. The random value is drawn even when a fixed one is picked.
    return Pick<std::int32_t>({kMin, -1, 0, 1, 10, 500, 9600, 65535, 65536, kMax,
                               std::uniform_int_distribution<std::int32_t>(kMin, kMax)(random_)});
  }

  TBridgeRec RandomBridge(const std::string& com) {
    TBridgeRec bridge;
    bridge.COM = com;
    // Drawn as int and then narrowed, because the standard does not allow
    // std::uniform_int_distribution over 8-bit types.
    bridge.Index = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
    // Besides the named modes, the raw values 5 and 255 check what the builder makes of a byte
    // that is none of them.
    bridge.Connect = Pick<std::uint8_t>({cnDsr, cnCts, cnDcd, cnRing, cnAlways, 5, 255});
    bridge.Delay = AnyInt();
    bridge.RXDelay = AnyInt();
    bridge.Baud = AnyInt();
    // IPv6 addresses come with and without brackets. The hub demands them, so the builder has to
    // add missing ones and must not double those already there.
    bridge.IP = Pick<const char*>({"10.1.1.20", "127.0.0.1", "device-7.lan", "localhost", "[::1]", "::1",
                                   "[2001:db8::17]", "fe80::1:2:3:4", "fe80::1%eth0", "a"});
    bridge.Protocol = Pick<BridgeProtocol>({BridgeProtocol::Raw, BridgeProtocol::Rfc2217});
    // Set for raw bridges as well, so that a line format leaking into the text of a bridge without
    // RFC 2217 would show up as a mismatch.
    bridge.Line = {Pick<unsigned>({5, 6, 7, 8}),
                   Pick<Parity>({Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space})};
    // Ports stay within the limits of the valid range and include both ends, unlike delays and
    // baud rates, which may take any 32-bit value.
    bridge.Port = Pick<std::int32_t>(
        {kLowestServerPort, 23, 9761, kHighestServerPort,
         std::uniform_int_distribution<std::int32_t>(kLowestServerPort, kHighestServerPort)(random_)});
    return bridge;
  }

  // Restates the builder's rules separately instead of calling it, so a change to how the builder
  // treats a field has to be made here too.
  static BridgeConfig Expected(const TBridgeRec& bridge, unsigned row) {
    std::string host = bridge.IP.str();
    // Drops the first and last character: "[::1]" has five, so substr(1, 3) leaves "::1". An
    // address stored without brackets stays as it is.
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    BridgeConfig expected = Bridge(row, bridge.Index, bridge.Baud, bridge.RXDelay, host, bridge.Port);
    // Any mode from cnAlways upwards means no connect filter, and the stored delay is then
    // ignored. With a filter, a negative delay is expected as 0, so -1 becomes 0. That limit
    // belongs to the builder, as the parser itself lets -7 through; the RX delay and the baud rate
    // are not limited at all.
    if (bridge.Connect < cnAlways) {
      expected.connectOn = static_cast<TConnectMode>(bridge.Connect);
      expected.disconnectDelayMs = std::max(bridge.Delay, 0);
    }
    if (bridge.Protocol == BridgeProtocol::Rfc2217) expected.rfc2217 = bridge.Line;
    return expected;
  }

  // Shared by all draws, so adding, removing or reordering one changes every set that follows it
  // under the same seed.
  std::mt19937 random_;
};

TEST(HubArguments, ReadsBackEveryTextTheBuilderComposes) {
  BridgeSetGenerator generator(20240607);
  for (int round = 0; round < 50; ++round) {
    // Covers all sizes from one bridge to a full table in each round, so the list of pinmap ports
    // is tried at every length.
    for (std::size_t rows = 1; rows <= kMaxBridges; ++rows) {
      const auto set = generator.Next(rows);
      const std::string params = BuildHubParams(set.rows, set.slots);
      // Puts the composed text into the failure output, which is enough to repeat a failing case
      // without replaying the generator up to that point.
      SCOPED_TRACE(params);
      // Stops the whole test at the first mismatch, so one fault does not repeat itself through
      // the remaining sets.
      ASSERT_EQ(Parse(params), set.expected);
    }
  }
}

// The editor's rule and the hub's grammar are one: whatever server IP the
// editor would store, the hub reads from the argument the builder makes of
// it, and whatever it refuses, the hub refuses too.
TEST(HubArguments, AcceptsExactlyTheServerAddressesTheEditorAccepts) {
  // Mixes plain valid hosts with near misses: unbalanced or doubled brackets, IPv4 in brackets, a
  // port already attached, an empty or blank-bearing zone, and control characters.
  std::vector<std::string> addresses = {"10.1.1.21", "device-7.lan", "localhost", "::1", "[::1]", "fe80::1",
                                        "[fe80::1%eth0]", "::ffff:10.1.1.21", "", "[]", "[", "]", "[::1", "::1]",
                                        "[[::1]]", "[10.1.1.21]", "10.1.1.21:80", "a:b", "fe80::1%", "fe80::1%a b",
                                        "dev ice", "dev\"ice", "dev\tice", "dev\x7fice", "gg::1", "%", "[::1]:80",
                                        // Found by the fuzz target: brackets, then a colon.
                                        "[::]:"};
  // Every single character in a short name, and around an IPv6 address.
  for (int code = 1; code < 128; ++code) {
    // Runs through ASCII without NUL, so the conversion to char cannot turn negative. A code can
    // be harmless in one place and not in the other: the digit 2 gives "a2b" and "::12", while the
    // percent sign gives "a%b" and an IPv6 address with an empty zone.
    const char c = static_cast<char>(code);
    addresses.push_back(std::string("a") + c + "b");
    addresses.push_back(std::string("::1") + c);
  }
  // A complete valid text whose last argument is the server. Since only that element is replaced
  // in the loop, a refusal can only be due to the address.
  std::vector<std::string> args = Delivered(std::string(kHead) + R"( --bi-route=0:1 --use-driver=serial --ito=0)" +
                                            R"( --baud=9600 \\.\CNCA1 --use-driver=tcp 10.1.1.21:9761)");
  for (const std::string& ip : addresses) {
    SCOPED_TRACE("'" + ip + "'");
    // Straight into the vector: the command line's splitter would mend a quote.
    args.back() = ServerArgument(ip, 9761);
    // No fault reported means that the editor would store the address. The test fixes no verdict
    // of its own, it only demands that both sides agree.
    const bool editorAccepts = !ServerIPFault(ip);
    // Both ways out carry a check, so neither side can be the stricter one unnoticed: a parsed
    // address must be one that the editor accepts, and a refused one must be one that it rejects.
    try {
      const HubConfig config = ParseHubArguments(args);
      EXPECT_TRUE(editorAccepts) << "the hub read " << config.bridges.at(0).host;
    } catch (const HubUsageError& error) {
      EXPECT_FALSE(editorAccepts) << error.what();
    }
  }
}

}  // namespace
}  // namespace brisko::hub
