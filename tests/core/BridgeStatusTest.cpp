// The hub's status document: what the hub writes reads back the same in
// every state, documents from a newer hub read with their extra keys
// ignored, and texts that are not a document of ours are refused with a
// message that names the wrong value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <vector>

#include "BridgeStatus.h"
#include "StatusSamples.h"

namespace brisko {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The sample documents share one date, so a clock time is enough to name a moment: At(9, 50, 1) is
// the time the documented example writes as "2026-12-16T09:50:01Z".
constexpr StatusTime At(int hour, int minute, int second) { return test::DecemberSixteenth(hour, minute, second); }

// The connected bridge of the documented example.
BridgeStatus Connected() {
  // These values must match kExample field by field, because ReadsTheDocumentedExample compares
  // the parsed text with this record. A change here needs the same change in kExample, in the
  // one-line text of the writing test and in IgnoresKeysItDoesNotKnow.
  BridgeStatus bridge =
      test::LiveBridge("COM5", "/run/user/1000/brisko/COM5", "127.0.0.1", 7000, BridgeState::Connected);
  bridge.device = "/dev/pts/4";
  bridge.since = At(9, 50, 1);
  // In order: bytes taken, delivered and held, then the drop counts, where empty braces mean that
  // each reason stands at zero.
  bridge.toServer = {10, 10, 0, {}};
  bridge.toPort = {7, 7, 0, {}};
  bridge.holders = {{4321, "picocom"}};
  // The error is three seconds older than `since`: a connected bridge still carries the last
  // failure from before the link came up.
  bridge.lastError = StatusError{"Connection refused", At(9, 49, 58)};
  return bridge;
}

// Starts from the connected sample, so `since`, the holders and the last error stay set whatever
// the state is. The reader therefore has to take each field as it comes and not tie it to the
// state. `retryIn` is overwritten in each case, and leaving the argument out stands for an unknown
// retry time, written as null.
BridgeStatus InState(BridgeState state, std::optional<std::chrono::milliseconds> retryIn = std::nullopt) {
  BridgeStatus bridge = Connected();
  bridge.state = state;
  bridge.retryIn = retryIn;
  return bridge;
}

// The hub's pid and start time are those of kExample. The left-out list is empty unless given,
// which matches the example's "left_out": [].
StatusDocument Document(std::vector<BridgeStatus> bridges, std::vector<LeftOutBridge> leftOut = {}) {
  return {HubSummary{1234, At(9, 50, 0)}, std::move(bridges), std::move(leftOut)};
}

// Laid out by hand, and without a "kind" key, so reading it also shows that a bridge without one
// counts as the "pty" kind the writer puts out. The edits in ExampleWith search for exact pieces
// of this text, blanks included, so a change of spacing here breaks them. It must stay above
// kMalformed, whose rows read it while the file's globals are being initialised from top to
// bottom.
const std::string kExample = R"({
  "version": 2,
  "hub": {"pid": 1234, "started": "2026-12-16T09:50:00Z"},
  "bridges": [
    {
      "port": "COM5", "path": "/run/user/1000/brisko/COM5", "device": "/dev/pts/4",
      "server": "127.0.0.1", "server_port": 7000,
      "protocol": "raw",
      "state": "connected",
      "since": "2026-12-16T09:50:01Z",
      "retry_in_ms": null,
      "to_server": {"taken": 10, "delivered": 10, "held": 0,
                    "dropped": {"no_program": 0, "no_connection": 0, "connect_failed": 0, "no_hub": 0, "link_lost": 0}},
      "to_port":   {"taken": 7, "delivered": 7, "held": 0,
                    "dropped": {"no_program": 0, "no_connection": 0, "connect_failed": 0, "no_hub": 0, "link_lost": 0}},
      "holders": [{"pid": 4321, "program": "picocom"}],
      "last_error": {"text": "Connection refused", "at": "2026-12-16T09:49:58Z"}
    }
  ],
  "left_out": []
}
)";

// The example counts as equal to a record that never mentions `kind`, so the key may be missing
// without an error.
TEST(StatusDocumentFormat, ReadsTheDocumentedExample) { EXPECT_EQ(StatusFromJson(kExample), Document({Connected()})); }

TEST(StatusDocumentFormat, IsWrittenOnOneLineInTheDocumentedOrder) {
  // Comparing the whole text pins the order of the keys and the missing blanks, which a round trip
  // would not notice. It also shows two ways of writing an unset value: the retry time appears as
  // null, while the remote values, the server's words and the hint have no key here at all.
  EXPECT_EQ(ToJson(Document({Connected()}, {{2, "COM7", "a symbolic link stands at /p/COM7"}})),
            R"({"version":2,"hub":{"pid":1234,"started":"2026-12-16T09:50:00Z"},)"
            R"("bridges":[{"port":"COM5","path":"/run/user/1000/brisko/COM5","device":"/dev/pts/4","kind":"pty",)"
            R"("server":"127.0.0.1","server_port":7000,)"
            R"("protocol":"raw","state":"connected","since":"2026-12-16T09:50:01Z","retry_in_ms":null,)"
            R"("to_server":{"taken":10,"delivered":10,"held":0,)"
            R"("dropped":{"no_program":0,"no_connection":0,"connect_failed":0,"no_hub":0,"link_lost":0}},)"
            R"("to_port":{"taken":7,"delivered":7,"held":0,)"
            R"("dropped":{"no_program":0,"no_connection":0,"connect_failed":0,"no_hub":0,"link_lost":0}},)"
            R"("holders":[{"pid":4321,"program":"picocom"}],)"
            R"("last_error":{"text":"Connection refused","at":"2026-12-16T09:49:58Z"}}],)"
            R"("left_out":[{"pair":2,"port":"COM7","reason":"a symbolic link stands at /p/COM7"}]})");
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits.
struct RoundTripCase {
  const char* name;
  StatusDocument document;
};

// GoogleTest finds this overload through the namespace of the row's type, so it has to stay beside
// the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const RoundTripCase& row, std::ostream* out) { *out << row.name; }

// The retry time needs no reset, since InState has already left it empty. Together with the hub's
// missing start time in its row, this covers the nulls of the hub and of a bridge in one document.
BridgeStatus NothingKnown() {
  BridgeStatus bridge = InState(BridgeState::Waiting);
  bridge.since.reset();
  bridge.holders.clear();
  bridge.lastError.reset();
  return bridge;
}

// The list is compared in order, and sorting by byte value would put "CTS" before "baud", so the
// round trip fails if the writer or the reader sorts the names or changes their case. The values
// are text in memory even where they look like a number or a truth value.
BridgeStatus Rfc2217WithRemote() {
  BridgeStatus bridge = Connected();
  bridge.protocol = BridgeProtocol::Rfc2217;
  bridge.remote = std::vector<RemoteValue>{{"baud", "9600"}, {"CTS", "true"}, {"parity", "none"}};
  return bridge;
}

// UINT64_MAX is 18446744073709551615, far above 2^53, so a detour through a double would change it
// and fail the comparison. The counts do not add up on purpose of the test: reading checks each
// number alone, not their sum. In the second direction the fifth drop count, the one for a lost
// link, is not given and so is zero.
BridgeStatus Counted() {
  BridgeStatus bridge = InState(BridgeState::Refused, 4500ms);
  bridge.toServer = {UINT64_MAX, 3, 2, {1, 2, UINT64_MAX, 5, 6}};
  bridge.toPort = {0, 0, 0, {0, 7, 0, 0}};
  return bridge;
}

// Texts that need escaping or sit at an edge: quotes, a backslash, a newline, control characters,
// an empty program and an empty server. The `s` suffix on the error text matters, because a plain
// literal would end at its embedded NUL and the characters after it would never be tested. The pid
// 2147483647 is the largest the reader accepts.
BridgeStatus OddTexts() {
  BridgeStatus bridge = Connected();
  bridge.path = "/tmp/ports dir/\"quoted\"\\COM5\n";
  bridge.holders = {{1, "a\tb\x01"}, {2147483647, ""}};
  bridge.lastError = StatusError{"Gerät \xE2\x80\x9C\0\x1B[0m"s, At(0, 0, 0)};
  bridge.server = "";
  return bridge;
}

// Rows that need a small change to a sample use a lambda called on the spot, so the shared sample
// functions stay as they are. The retry times include 0ms, which has to come back as a known zero
// and not as an unknown time. The last rows cover left-out bridges: one with an empty port name,
// and a document that has nothing but a left-out bridge.
const std::vector<RoundTripCase> kRoundTrips = {
    {"NoBridges", Document({})},
    {"Waiting", Document({InState(BridgeState::Waiting)})},
    {"Connecting", Document({InState(BridgeState::Connecting)})},
    {"Connected", Document({Connected()})},
    {"Retrying", Document({InState(BridgeState::Retrying, 2000ms)})},
    {"HostNotFound", Document({InState(BridgeState::HostNotFound, 0ms)})},
    {"Refused", Document({InState(BridgeState::Refused, 999ms)})},
    {"EveryValueThatMayBeNullIsNull", {HubSummary{1, std::nullopt}, {NothingKnown()}}},
    {"Rfc2217WithWhatTheServerConfirmed", Document({Rfc2217WithRemote()})},
    {"Rfc2217WithNothingConfirmedYet", Document({[] {
       BridgeStatus bridge = Rfc2217WithRemote();
       // A list that is set but empty differs from no list: the optional compares unequal to
       // nullopt, so the writer has to keep "nothing confirmed yet" apart from "no remote values".
       bridge.remote = std::vector<RemoteValue>{};
       return bridge;
     }()})},
    {"WithTheServersWordsAndAHint", Document({[] {
       BridgeStatus bridge = Rfc2217WithRemote();
       // Both texts are optional and absent from the other rows, so this is the row that fails if
       // either is lost on the way.
       bridge.serverWords = "Port already in use";
       bridge.hint = "the server does not speak RFC 2217";
       return bridge;
     }()})},
    {"ACusePort", Document({[] {
       BridgeStatus bridge = Connected();
       bridge.device = "/dev/brisko-1000-COM5";
       // Set to the value that is not the fallback: if the writer dropped the key, the bridge
       // would read back as a pty and the row would fail.
       bridge.kind = PortDevice::Cuse;
       return bridge;
     }()})},
    {"CountsUpToTheLargest", Document({Counted()})},
    {"TextsWithQuotesControlsAndNonAscii", Document({OddTexts()})},
    {"TwentyBridges", Document(std::vector<BridgeStatus>(20, Counted()))},
    {"BridgesLeftOut",
     Document({Connected()}, {{2, "COM7", "cannot open pseudo-terminal: No space"}, {9, "", "no such port pair"}})},
    {"EveryBridgeLeftOut", Document({}, {{1, "COM1", "x\ty\n"}})},
};

// Adds nothing to the base class; it gives TEST_P and the instantiation below a common suite name.
class StatusRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(StatusRoundTrip, ReadsBackWhatWasWritten) {
  // Kept in a variable so that both checks look at the same text and a failure can print it.
  const std::string text = ToJson(GetParam().document);
  EXPECT_EQ(StatusFromJson(text), GetParam().document) << text;
  // Some rows hold newlines inside their texts, such as the path in OddTexts, so this also proves
  // that a newline is escaped and never written as a raw byte that would split the document.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

// The row's own name replaces the index GoogleTest would use, so a failing row can be found and
// run by name.
INSTANTIATE_TEST_SUITE_P(Documents, StatusRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

// This case cannot be a row of kRoundTrips, because what is read differs from what was written.
// The bytes FF and FE never occur in UTF-8, and each becomes its own U+FFFD, the three bytes EF BF
// BD, so two bad bytes give two replacement characters while the letters around them stay.
TEST(StatusDocumentFormat, WritesBytesThatAreNotUtf8AsReplacementCharacters) {
  BridgeStatus bridge = Connected();
  bridge.holders = {{7, "prog\xFF\xFEram"}};
  const StatusDocument read = StatusFromJson(ToJson(Document({bridge})));
  EXPECT_EQ(read.bridges.at(0).holders.at(0).program, "prog\xEF\xBF\xBD\xEF\xBF\xBDram");
}

TEST(StatusDocumentFormat, ShowsWhatTheServerConfirmedAsText) {
  std::string text = kExample;
  // The 17 is the length of the searched text, quotes and blank included; it has to change along
  // with that text.
  text.replace(text.find(R"("protocol": "raw")"), 17,
               R"("protocol": "rfc2217", "remote": {"baud": 115200, "dsr": false, "parity": "even",
                   "signals": {"cts": true}})");
  // Each value ends up as text whatever its JSON type: 115200 and false become their spelling,
  // "even" loses its quotes, and the nested object is kept as compact JSON with the blank after
  // its colon gone.
  const std::vector<RemoteValue> expected = {
      {"baud", "115200"}, {"dsr", "false"}, {"parity", "even"}, {"signals", R"({"cts":true})"}};
  EXPECT_EQ(StatusFromJson(text).bridges.at(0).remote, expected);
}

TEST(StatusDocumentFormat, ReadsTheBytesLostWithTheLink) {
  std::string text = kExample;
  const std::string reason = R"("link_lost": 0)";
  // The search stops at the first match, which belongs to "to_server", so the other direction
  // keeps its zero.
  text.replace(text.find(reason), reason.size(), R"("link_lost": 4096)");
  const StatusDocument document = StatusFromJson(text);
  // Both directions are checked, so a count stored in the wrong one shows. The lost link is the
  // fifth and last of the drop counts.
  EXPECT_EQ(document.bridges.at(0).toServer.dropped, (DropCounts{0, 0, 0, 0, 4096}));
  EXPECT_EQ(document.bridges.at(0).toPort.dropped, DropCounts{});
}

TEST(StatusDocumentFormat, IgnoresKeysItDoesNotKnow) {
  // A stranger sits at each level: the document, the hub, the bridge, the byte counts, the drop
  // reasons, a holder and the last error. Nested and null values are among them, so skipping must
  // work for whole values and not just for plain numbers.
  const std::string text = R"({"version": 2, "news": [1, {"x": null}],
    "hub": {"pid": 1234, "started": "2026-12-16T09:50:00Z", "host": "box"},
    "bridges": [{"port": "COM5", "path": "/run/user/1000/brisko/COM5", "device": "/dev/pts/4",
      "server": "127.0.0.1", "server_port": 7000,
      "protocol": "raw", "state": "connected", "since": "2026-12-16T09:50:01Z", "retry_in_ms": null,
      "colour": "green",
      "to_server": {"taken": 10, "delivered": 10, "held": 0, "lost": 5,
                    "dropped": {"no_program": 0, "no_connection": 0, "connect_failed": 0, "no_hub": 0, "link_lost": 0, "parity": 9}},
      "to_port": {"taken": 7, "delivered": 7, "held": 0,
                  "dropped": {"no_program": 0, "no_connection": 0, "connect_failed": 0, "no_hub": 0, "link_lost": 0}},
      "holders": [{"pid": 4321, "program": "picocom", "user": "me"}],
      "last_error": {"text": "Connection refused", "at": "2026-12-16T09:49:58Z", "errno": 111}}],
    "left_out": []})";
  EXPECT_EQ(StatusFromJson(text), Document({Connected()}));
}

// The example with the first `from` replaced by `to`.
std::string ExampleWith(std::string_view from, std::string_view to) {
  std::string text = kExample;
  const auto at = text.find(from);
  // ADD_FAILURE does not leave the function. With nothing found, the replace below throws
  // std::out_of_range, so a stale search text cannot slip through as an unchanged example.
  if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in the example";
  return text.replace(at, from.size(), to);
}

// The message is the complete text of the exception, so a row pins the path to the value as well
// as the reason.
struct MalformedCase {
  const char* name;
  std::string text;
  const char* message;
};

void PrintTo(const MalformedCase& row, std::ostream* out) { *out << row.name; }

// Messages give the path to the wrong value, then the reason. Byte positions count from 1: in
// "{}\n{}\n" the second document starts at byte 4, and a text cut to 200 bytes fails at byte 201.
// The version is judged before the rest, so {"version": 3, "hub": {}} is refused for its version
// and not for the empty hub. A pid of -5 fails as a number and 0 fails the range; 4294967296 is
// 2^32, which would wrap to 0 in 32 bits. Where three drop reasons are missing, the first is
// named.
const std::vector<MalformedCase> kMalformed = {
    {"Empty", "", "status document: is not JSON (at byte 1)"},
    {"Garbage", "HTTP/1.0 200 OK\r\n\r\n", "status document: is not JSON (at byte 1)"},
    {"CutShort", kExample.substr(0, 200), "status document: is not JSON (at byte 201)"},
    {"TwoDocuments", "{}\n{}\n", "status document: is not JSON (at byte 4)"},
    {"NotUtf8", "{\"version\": \"\xFF\"}", "status document: is not JSON (at byte 14)"},
    {"NumberBeyondAnyRange", R"({"version": 2, "x": 4E444444})",
     "status document: is not JSON (a number beyond any range)"},
    {"AList", "[1, 2]", "status document: is not an object"},
    {"ForeignObject", R"({"jsonrpc": "2.0", "result": 5})", "status document: version: is missing"},
    {"NewerVersion", R"({"version": 3, "hub": {}})", "status document: version: is not 2"},
    {"TheVersionBefore", R"({"version": 1, "hub": {}})", "status document: version: is not 2"},
    {"VersionAsText", R"({"version": "1"})", "status document: version: is not a whole number of 0 or more"},
    {"NoHub", R"({"version": 2, "bridges": []})", "status document: hub: is missing"},
    {"HubNotAnObject", R"({"version": 2, "hub": 5, "bridges": []})", "status document: hub: is not an object"},
    {"PidZero", R"({"version": 2, "hub": {"pid": 0, "started": null}, "bridges": []})",
     "status document: hub.pid: is outside 1 to 2147483647"},
    {"PidNegative", R"({"version": 2, "hub": {"pid": -5, "started": null}, "bridges": []})",
     "status document: hub.pid: is not a whole number of 0 or more"},
    {"PidTooLarge", R"({"version": 2, "hub": {"pid": 4294967296, "started": null}, "bridges": []})",
     "status document: hub.pid: is outside 1 to 2147483647"},
    {"BridgesNotAList", R"({"version": 2, "hub": {"pid": 1, "started": null}, "bridges": {}})",
     "status document: bridges: is not a list"},
    {"BridgeNotAnObject", R"({"version": 2, "hub": {"pid": 1, "started": null}, "bridges": [null]})",
     "status document: bridges[0]: is not an object"},
    {"UnknownState", ExampleWith(R"("connected")", R"("asleep")"),
     "status document: bridges[0].state: is not a known name"},
    {"UnknownProtocol", ExampleWith(R"("raw")", R"("telnet")"),
     "status document: bridges[0].protocol: is not a known name"},
    {"ServerPortZero", ExampleWith("7000", "0"), "status document: bridges[0].server_port: is outside 1 to 65535"},
    {"ServerPortTooLarge", ExampleWith("7000", "65536"),
     "status document: bridges[0].server_port: is outside 1 to 65535"},
    {"CountWithAFraction", ExampleWith(R"("held": 0)", R"("held": 0.5)"),
     "status document: bridges[0].to_server.held: is not a whole number of 0 or more"},
    {"CountBeyondSixtyFourBits", ExampleWith(R"("taken": 10)", R"("taken": 18446744073709551616)"),
     "status document: bridges[0].to_server.taken: is not a whole number of 0 or more"},
    {"DropReasonMissing", ExampleWith(R"(, "connect_failed": 0, "no_hub": 0, "link_lost": 0}},)", "}},"),
     "status document: bridges[0].to_server.dropped.connect_failed: is missing"},
    {"NullWhereAValueIsNeeded", ExampleWith(R"("device": "/dev/pts/4")", R"("device": null)"),
     "status document: bridges[0].device: is not a text"},
    {"NoLeftOutList",
     ExampleWith(R"(,
  "left_out": [])",
                 ""),
     "status document: left_out: is missing"},
    {"LeftOutWithoutReason", ExampleWith(R"("left_out": [])", R"("left_out": [{"pair": 1, "port": "COM1"}])"),
     "status document: left_out[0].reason: is missing"},
    {"RetryNegative", ExampleWith(R"("retry_in_ms": null)", R"("retry_in_ms": -1)"),
     "status document: bridges[0].retry_in_ms: is not a whole number of 0 or more"},
    {"TimeWithoutZone", ExampleWith("09:50:01Z", "09:50:01"),
     R"(status document: bridges[0].since: is not a time like "2026-12-16T09:50:00Z")"},
    {"TimeOnNoDay", ExampleWith("2026-12-16T09:50:01Z", "2026-02-30T09:50:01Z"),
     R"(status document: bridges[0].since: is not a time like "2026-12-16T09:50:00Z")"},
    {"TimeAfterMidnight", ExampleWith("2026-12-16T09:50:01Z", "2026-12-16T24:00:00Z"),
     R"(status document: bridges[0].since: is not a time like "2026-12-16T09:50:00Z")"},
    {"TimeAsNumber", ExampleWith(R"("2026-12-16T09:49:58Z")", "1765878598"),
     "status document: bridges[0].last_error.at: is not a text"},
    {"HolderWithoutProgram", ExampleWith(R"(, "program": "picocom")", ""),
     "status document: bridges[0].holders[0].program: is missing"},
    {"KindUnknown", ExampleWith(R"("device": "/dev/pts/4",)", R"("device": "/dev/pts/4", "kind": "tty",)"),
     "status document: bridges[0].kind: is not a known name"},
    {"RemoteNotAnObject", ExampleWith(R"("protocol": "raw",)", R"("protocol": "raw", "remote": [1],)"),
     "status document: bridges[0].remote: is not an object"},
    {"NestedBeyondReason", R"({"version": 2, "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}",
     "status document: nests deeper than 16 levels"},
};

class MalformedStatus : public testing::TestWithParam<MalformedCase> {};

// The two ways to fail are a text that is read after all and a wrong message. An exception of
// another type is not caught here and fails the test through GoogleTest.
TEST_P(MalformedStatus, IsRefusedNamingWhatIsWrong) {
  try {
    const StatusDocument document = StatusFromJson(GetParam().text);
    // Reached only when nothing was thrown; the bridge count hints at what was accepted.
    ADD_FAILURE() << "read a document with " << document.bridges.size() << " bridges";
  } catch (const StatusFormatError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedStatus, testing::ValuesIn(kMalformed),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MalformedStatus, IsRefusedWhenLongerThanTheLimit) {
  // A valid document padded with blanks: refused for its size alone.
  std::string text = kExample;
  // One byte over the limit: 1048577 bytes, of which those after the example are blanks that JSON
  // allows.
  text.resize(kStatusDocumentLimit + 1, ' ');
  // EXPECT_THROW checks the type but cannot see the message, so the inner handler compares the
  // text and throws the same exception on.
  EXPECT_THROW(
      {
        try {
          StatusFromJson(text);
        } catch (const StatusFormatError& error) {
          EXPECT_STREQ(error.what(), "status document: is longer than 1048576 bytes");
          throw;
        }
      },
      StatusFormatError);
  // Cutting one blank gives exactly 1048576 bytes, and the same document is now read: the limit
  // itself is still allowed.
  text.resize(kStatusDocumentLimit);
  EXPECT_EQ(StatusFromJson(text), Document({Connected()}));
}

// Pairs a bridge with the exact words shown for it; the name follows the same rule as in the
// tables above.
struct StateTextCase {
  const char* name;
  BridgeStatus bridge;
  const char* text;
};

void PrintTo(const StateTextCase& row, std::ostream* out) { *out << row.name; }

// Takes its bridge by value, so the caller's sample is untouched. The member is chosen by pointer,
// and its type admits just the optional times of the bridge itself, not the retry time, which is a
// duration.
BridgeStatus Without(BridgeStatus bridge, std::optional<StatusTime> BridgeStatus::*member) {
  bridge.*member = std::nullopt;
  return bridge;
}

// Retry times are shown in whole seconds, rounded up: 300ms gives 1 s, 2001ms gives 3 s, 3000ms
// stays 3 s and 0ms stays 0 s. An unknown time drops that part of the text. The bridges from
// InState still carry the sample's `since`, so the rows also show that the clock time appears for
// the connected state and not for the others.
const std::vector<StateTextCase> kStateTexts = {
    {"Waiting", InState(BridgeState::Waiting), "waiting for a program"},
    {"Connecting", InState(BridgeState::Connecting), "connecting"},
    {"ConnectedSince", Connected(), "connected since 09:50:01"},
    {"ConnectedSinceWhenNotKnown", Without(Connected(), &BridgeStatus::since), "connected"},
    {"RetryingInWholeSeconds", InState(BridgeState::Retrying, 3000ms), "retrying in 3 s"},
    {"RetryingRoundedUp", InState(BridgeState::Retrying, 300ms), "retrying in 1 s"},
    {"RetryingNow", InState(BridgeState::Retrying, 0ms), "retrying in 0 s"},
    {"RetryingWhenNotKnown", InState(BridgeState::Retrying), "retrying"},
    {"HostNotFound", InState(BridgeState::HostNotFound, 10000ms), "host not found (retry in 10 s)"},
    {"HostNotFoundWithoutRetry", InState(BridgeState::HostNotFound), "host not found"},
    {"Refused", InState(BridgeState::Refused, 2001ms), "refused (retry in 3 s)"},
    {"RefusedWithoutRetry", InState(BridgeState::Refused), "refused"},
};

class StateWording : public testing::TestWithParam<StateTextCase> {
 protected:
  // Clock times are local: the rows are written for UTC.
  static void SetUpTestSuite() {
    // The last argument replaces a TZ already set in the environment, and tzset makes the C
    // library take up the new value. Without them the row "connected since 09:50:01" would depend
    // on the zone of the machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Compares the full text, so a stray blank or a missing bracket fails as well.
TEST_P(StateWording, SaysTheStateInWords) { EXPECT_EQ(StateText(GetParam().bridge), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(States, StateWording, testing::ValuesIn(kStateTexts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StateWording, ShowsClockTimesInTheLocalZone) {
  // A plain TEST does not run the fixture's set-up, so this test sets the zone itself. "EST5" is a
  // POSIX zone five hours behind UTC without daylight saving, which needs no zone files: 09:50:01
  // becomes 04:50:01.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(ClockText(At(9, 50, 1)), "04:50:01");
  // Going back to UTC shows that ClockText follows a change of zone instead of keeping the first
  // one, and leaves the process in the zone the rows of kStateTexts expect.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(ClockText(At(9, 50, 1)), "09:50:01");
}

TEST(StateWording, NamesEachStateAsTheDocumentDoes) {
  // The keys are spelled out here instead of being taken from kBridgeStateNames. A test that
  // compares the table with itself would still pass after a key was renamed, although documents
  // already written would no longer be readable. Note the hyphens in "host-not-found", where the
  // words shown to people have blanks.
  const std::vector<std::pair<BridgeState, std::string_view>> names = {{BridgeState::Waiting, "waiting"},
                                                                       {BridgeState::Connecting, "connecting"},
                                                                       {BridgeState::Connected, "connected"},
                                                                       {BridgeState::Retrying, "retrying"},
                                                                       {BridgeState::HostNotFound, "host-not-found"},
                                                                       {BridgeState::Refused, "refused"}};
  for (const auto& [state, name] : names) EXPECT_EQ(StateName(state), name);
}

}  // namespace
}  // namespace brisko
