/*
 * Checks the hub's command line as a text and as a HubCommand. Small builders make the expected
 * commands; the texts are split by HubArgumentsOf, parsed by ParseHubCommand and written by
 * FormatHubCommand. The first test compares fixed texts and commands in both directions, the
 * second brings other spellings to one canonical text, and the third sends random commands through
 * the whole circle.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "HubApply.h"
#include "HubCommand.h"

namespace brisko::hub {
namespace {

// The row sets the bridge's two route numbers, 2 * row and 2 * row + 1, so row 1 appears as
// --bi-route=2:3. The pair is independent of it and names the port: pair 2 gives CNCA2. The bridge
// starts without a signal or a disconnect delay.
BridgeCommand Bridge(unsigned row, unsigned pair, std::int32_t baud, std::int32_t rxDelay, std::string host,
                     std::int64_t port) {
  BridgeCommand bridge;
  bridge.config = {2 * row, 2 * row + 1, pair, baud, rxDelay, std::nullopt, 0, std::move(host), port};
  return bridge;
}

// The slot is the number in the filter's name, so slot 4 gives pc4 whatever the pair is. The
// bridge is taken and returned by value, which lets the tables nest these calls.
BridgeCommand Filtered(BridgeCommand bridge, TConnectMode signal, unsigned slot, std::int32_t delay) {
  bridge.config.connectOn = signal;
  bridge.config.disconnectDelayMs = delay;
  bridge.filterSlot = slot;
  return bridge;
}

// The line format holds the data bits and the parity, so {7, Parity::Even} is written as
// --rfc2217=7E.
BridgeCommand Rfc2217(BridgeCommand bridge, LineFormat line) {
  bridge.config.rfc2217 = line;
  return bridge;
}

// Stops before the filter list, because each case adds the first route number of every bridge: two
// bridges continue it with "0,2:pinmap".
const std::string kHead =
    " --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=";

// Fits the first bridge only, as its route is fixed at 0:1. It stops after --ito= so that each
// case supplies its own delay.
const std::string kRoute = " --bi-route=0:1 --use-driver=serial --ito=";

// Texts as the builder writes them: each is the format of its command, and
// reads back into it.
TEST(HubCommand, CanonicalTextsAndTheirCommandsAreEachOthersImage) {
  struct Case {
    const char* what;
    std::string text;
    HubCommand command;
  };
  // In the first case row 0 uses pair 2 and row 1 uses pair 1, which shows that bridges keep their
  // row order and are not sorted by pair. A bridge without a signal gets no pin2con filter, and a
  // delay of 0 leaves --delay-disconnect out. Out of range values such as port 70000 still pass
  // through, since neither direction judges them.
  const std::vector<Case> cases = {
      {"the worked example of two bridges",
       kHead + "0,2:pinmap" +
           R"( --bi-route=0:1 --use-driver=serial --ito=10 --baud=9600 \\.\CNCA2 --use-driver=tcp 10.1.1.21:9761)"
           R"( --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500" --add-filters=2:pc1)"
           R"( --bi-route=2:3 --use-driver=serial --ito=20 --baud=19200 \\.\CNCA1 --use-driver=tcp 10.1.1.20:9761)",
       {10000,
        {Bridge(0, 2, 9600, 10, "10.1.1.21", 9761),
         Filtered(Bridge(1, 1, 19200, 20, "10.1.1.20", 9761), cnDsr, 1, 500)}}},
      {"every signal word, filters named apart from pairs",
       kHead + "0,2,4,6:pinmap" + R"( --create-filter=pin2con,pc4:"--connect=dsr" --add-filters=0:pc4)" + kRoute +
           R"(0 --baud=1 \\.\CNCA1 --use-driver=tcp h:1)"
           R"( --create-filter=pin2con,pc10:"--connect=cts" --add-filters=2:pc10)"
           R"( --bi-route=2:3 --use-driver=serial --ito=0 --baud=1 \\.\CNCA2 --use-driver=tcp h:1)"
           R"( --create-filter=pin2con,pc99:"--connect=dcd" --add-filters=4:pc99)"
           R"( --bi-route=4:5 --use-driver=serial --ito=0 --baud=1 \\.\CNCA3 --use-driver=tcp h:1)"
           R"( --create-filter=pin2con,pc0:"--connect=ring" --add-filters=6:pc0)"
           R"( --bi-route=6:7 --use-driver=serial --ito=0 --baud=1 \\.\CNCA4 --use-driver=tcp h:1)",
       {10000,
        {Filtered(Bridge(0, 1, 1, 0, "h", 1), cnDsr, 4, 0), Filtered(Bridge(1, 2, 1, 0, "h", 1), cnCts, 10, 0),
         Filtered(Bridge(2, 3, 1, 0, "h", 1), cnDcd, 99, 0), Filtered(Bridge(3, 4, 1, 0, "h", 1), cnRing, 0, 0)}}},
      {"a negative disconnect delay is written as it is",
       kHead + "0:pinmap" +
           R"( --create-filter=pin2con,pc2:"--connect=cts --delay-disconnect=-7" --add-filters=0:pc2)" + kRoute +
           R"(0 --baud=1 \\.\CNCA1 --use-driver=tcp h:1)",
       {10000, {Filtered(Bridge(0, 1, 1, 0, "h", 1), cnCts, 2, -7)}}},
      {"values for the hub to judge",
       " --reconnect=-1 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=0:pinmap" +
           kRoute + R"(-20 --baud=-2147483648 \\.\CNCA300 --use-driver=tcp device-7.lan:70000)",
       {-1, {Bridge(0, 300, std::numeric_limits<std::int32_t>::min(), -20, "device-7.lan", 70000)}}},
      {"IPv6 servers in one pair of brackets",
       kHead + "0,2:pinmap" + kRoute + R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp [::1]:9761)" +
           R"( --bi-route=2:3 --use-driver=serial --ito=0 --baud=9600 \\.\CNCA2 --use-driver=tcp [fe80::1%eth0]:23)",
       {10000, {Bridge(0, 1, 9600, 0, "::1", 9761), Bridge(1, 2, 9600, 0, "fe80::1%eth0", 23)}}},
      {"RFC 2217 with its line format in capitals",
       kHead + "0:pinmap" +
           R"( --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500" --add-filters=0:pc1)" + kRoute +
           R"(10 --baud=9600 \\.\CNCA1 --rfc2217=7E --use-driver=tcp 10.1.1.20:9761)",
       {10000, {Rfc2217(Filtered(Bridge(0, 1, 9600, 10, "10.1.1.20", 9761), cnDsr, 1, 500), {7, Parity::Even})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each direction is compared with a value written by hand. A round trip alone would not notice
    // a mistake that the writer and the reader share.
    EXPECT_EQ(FormatHubCommand(c.command), c.text);
    EXPECT_EQ(ParseHubCommand(HubArgumentsOf(c.text)), c.command);
  }
}

// What the grammar reads but the builder never writes: formatting its
// command gives the canonical text, which formats to itself.
TEST(HubCommand, OtherSpellingsFormatToTheCanonicalText) {
  struct Case {
    const char* what;
    std::string text;
    std::string canonical;
  };
  const std::string server = R"( --use-driver=tcp h:1)";
  const std::string hidden = R"( --baud=1 \\.\CNCA1)";
  // The quote is left open on purpose: a row either closes it at once or first adds a delay option
  // inside it.
  const std::string filter = R"( --create-filter=pin2con,pc1:"--connect=dsr)";
  // Numbers are read by value, so pc007 becomes pc7, a delay of -0500 becomes -500 and --ito=-0
  // becomes 0. A written delay of 0 disappears, because the command cannot tell it from one that
  // was left out.
  const std::vector<Case> cases = {
      {"a line format in lower case", kHead + "0:pinmap" + kRoute + "0" + hidden + " --rfc2217=8n" + server,
       kHead + "0:pinmap" + kRoute + "0" + hidden + " --rfc2217=8N" + server},
      {"a disconnect delay of 0",
       kHead + "0:pinmap" + filter + R"( --delay-disconnect=0" --add-filters=0:pc1)" + kRoute + "0" + hidden + server,
       kHead + "0:pinmap" + filter + R"(" --add-filters=0:pc1)" + kRoute + "0" + hidden + server},
      {"a filter's options without quotes",
       kHead + "0:pinmap --create-filter=pin2con,pc1:--connect=dsr --add-filters=0:pc1" + kRoute + "0" + hidden +
           server,
       kHead + "0:pinmap" + filter + R"(" --add-filters=0:pc1)" + kRoute + "0" + hidden + server},
      {"numbers with leading zeros and a negative zero",
       " --reconnect=010000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=00:pinmap"
       R"( --create-filter=pin2con,pc007:"--connect=dsr --delay-disconnect=-0500" --add-filters=0:pc007)"
       R"( --bi-route=00:01 --use-driver=serial --ito=-0 --baud=09600 \\.\CNCA01 --use-driver=tcp h:09761)",
       kHead + "0:pinmap" +
           R"( --create-filter=pin2con,pc7:"--connect=dsr --delay-disconnect=-500" --add-filters=0:pc7)" + kRoute +
           R"(0 --baud=9600 \\.\CNCA1 --use-driver=tcp h:9761)"},
      {"blanks and tabs between the arguments", "\t" + kHead + "0:pinmap  " + kRoute + "0\t" + hidden + server + " ",
       kHead + "0:pinmap" + kRoute + "0" + hidden + server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string formatted = FormatHubCommand(ParseHubCommand(HubArgumentsOf(c.text)));
    EXPECT_EQ(formatted, c.canonical);
    // Formatting once more must change nothing, or the canonical text would not be stable.
    EXPECT_EQ(FormatHubCommand(ParseHubCommand(HubArgumentsOf(formatted))), formatted);
  }
}

// Any command the grammar can write, filter names and signed values at
// their limits included, reads back into itself.
TEST(HubCommand, ParsingWhatWasFormattedGivesTheCommandBack) {
  // The fixed seed repeats the same draws in every run of one build. Other compilers or libraries
  // may draw differently, since the standard leaves open both the distributions' algorithm and the
  // order in which function arguments are evaluated.
  std::mt19937 random(20261219);
  // Returns a copy of the chosen element, so the result stays valid after the temporary list it
  // came from is gone.
  const auto pick = [&](auto choices) {
    return choices.begin()[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
  };
  // Mixes the limits and small values with one freshly drawn number. The default distribution
  // starts at 0, so negative values come only from the minimum and -1.
  const auto anyInt = [&] {
    return pick(std::initializer_list<std::int32_t>{std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 500,
                                                    std::numeric_limits<std::int32_t>::max(),
                                                    std::uniform_int_distribution<std::int32_t>()(random)});
  };
  for (int round = 0; round < 300; ++round) {
    HubCommand command{anyInt(), {}};
    // At least one bridge is drawn, so a command without bridges is not covered here.
    const auto bridges = std::uniform_int_distribution<unsigned>(1, 10)(random);
    for (unsigned row = 0; row < bridges; ++row) {
      BridgeCommand bridge =
          Bridge(row, pick(std::initializer_list<unsigned>{0, 1, 255, std::numeric_limits<unsigned>::max()}), anyInt(),
                 anyInt(),
                 pick(std::initializer_list<const char*>{"10.1.1.20", "a", "device-7.lan", "::1", "fe80::1%eth0",
                                                         "::ffff:10.1.1.21"}),
                 pick(std::initializer_list<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0, 9761,
                                                          std::numeric_limits<std::int64_t>::max()}));
      // An empty choice leaves the bridge without a filter; cnAlways is not among the choices.
      const auto signal =
          pick(std::initializer_list<std::optional<TConnectMode>>{std::nullopt, cnDsr, cnCts, cnDcd, cnRing});
      // Slots are drawn without regard to the other bridges, so two filters may share a name and
      // must still read back to their own bridges. The slot 4000000000 exceeds a signed 32-bit
      // number.
      if (signal)
        bridge = Filtered(bridge, *signal, pick(std::initializer_list<unsigned>{0, 1, 10, 4000000000U}), anyInt());
      if (pick(std::initializer_list<bool>{false, true}))
        bridge = Rfc2217(bridge, {pick(std::initializer_list<unsigned>{5, 6, 7, 8}),
                                  pick(std::initializer_list<Parity>{Parity::None, Parity::Odd, Parity::Even,
                                                                     Parity::Mark, Parity::Space})});
      command.bridges.push_back(bridge);
    }
    const std::string text = FormatHubCommand(command);
    SCOPED_TRACE(text);
    // Stops at the first command that fails, with its text in the trace, instead of reporting up
    // to 300 rounds.
    ASSERT_EQ(ParseHubCommand(HubArgumentsOf(text)), command);
  }
}

}  // namespace
}  // namespace brisko::hub
