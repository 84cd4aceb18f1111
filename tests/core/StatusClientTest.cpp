// Asking the hub's status socket, against a fake hub of the test's own on a
// real socket: a document, one in pieces, no socket, a dead hub's socket
// file, a hub that says nothing, and answers that are not a document of ours.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "FakeStatusHub.h"
#include "StatusClient.h"
#include "StatusSamples.h"
#include "TempFolder.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeStatusHub;

// Runs AskHubStatus on a socket path that a row of kAsks has prepared, and compares the outcome,
// the reason and, for a good answer, the document and its raw text. A row's SetUp receives the
// path and returns a fake hub, or null where nobody is to listen; Answering and Doing make the
// SetUps that start one. OneBridge is both what the hub sends and what must come back, so the way
// through ToJson and the client may lose nothing.
StatusDocument OneBridge() {
  BridgeStatus bridge = test::LiveBridge("COM5", "/p/COM5", "127.0.0.1", 7000, BridgeState::Refused);
  bridge.retryIn = 2500ms;
  bridge.toServer.dropped.connectFailed = 3;
  return {HubSummary{4242, std::nullopt}, {bridge}};
}

// A socket file that nobody listens on any more, as a hub that was killed leaves it.
void LeaveDeadSocket(const fs::path& path) {
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and at most size - 1 bytes are copied, so the path keeps its
  // terminating zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // Binding makes the file, and closing the socket leaves it there. As nobody listens, a connect
  // is refused, which differs from the error for a path that does not exist.
  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
}

using SetUp = std::function<std::unique_ptr<FakeStatusHub>(const fs::path& socket)>;

SetUp Answering(const std::string& text, std::chrono::milliseconds pause = {}) {
  // Captured by value, because the table is built before the tests run and the arguments are gone
  // when a row's function is called.
  return [text, pause](const fs::path& socket) {
    auto hub = std::make_unique<FakeStatusHub>(socket);
    hub->Answer(text, pause);
    return hub;
  };
}

SetUp Doing(void (FakeStatusHub::*act)()) {
  return [act](const fs::path& socket) {
    auto hub = std::make_unique<FakeStatusHub>(socket);
    (*hub.*act)();
    return hub;
  };
}

struct AskCase {
  const char* name;
  SetUp setUp;
  StatusOutcome outcome;
  std::string reason;  // after "<socket path>: " when it begins with ": "
};

void PrintTo(const AskCase& row, std::ostream* out) { *out << row.name; }

// Has to stand above kAsks: globals of one file are initialised in order, and the table copies
// this text while it is being built.
const std::string kDocument = ToJson(OneBridge()) + "\n";

// Byte positions count from 1: garbage fails at byte 1, and a text cut to 40 bytes fails at 41,
// where the rest would have begun.
const std::vector<AskCase> kAsks = {
    {"ADocument", Answering(kDocument), StatusOutcome::Answered, ""},
    {"ADocumentInTwoPieces", Answering(kDocument, 300ms), StatusOutcome::Answered, ""},
    {"NoSocket", [](const fs::path&) { return nullptr; }, StatusOutcome::NoHub, ": No such file or directory"},
    {"ADeadHubsSocket",
     [](const fs::path& socket) {
       LeaveDeadSocket(socket);
       return nullptr;
     },
     StatusOutcome::NoHub, ": Connection refused"},
    {"AHubThatSaysNothing", Doing(&FakeStatusHub::StayMute), StatusOutcome::BadAnswer, "no answer within 1 s"},
    {"ClosedWithoutAWord", Answering(""), StatusOutcome::BadAnswer, "the hub closed without an answer"},
    {"Garbage", Answering("HTTP/1.0 400 Bad Request\r\n\r\n"), StatusOutcome::BadAnswer,
     "status document: is not JSON (at byte 1)"},
    {"CutShort", Answering(kDocument.substr(0, 40)), StatusOutcome::BadAnswer,
     "status document: is not JSON (at byte 41)"},
    {"ADocumentOfAnotherVersion", Answering(R"({"version": 1})"), StatusOutcome::BadAnswer,
     "status document: version: is not 2"},
    {"EndlessText", Doing(&FakeStatusHub::Flood), StatusOutcome::BadAnswer,
     "status document: is longer than 1048576 bytes"},
};

class AskHubStatusTest : public testing::TestWithParam<AskCase> {};

TEST_P(AskHubStatusTest, TellsWhatCameOfIt) {
  const test::TempFolder folder("status-client");
  const fs::path socket = folder.path() / ".hub.status";
  // The hub is held in a variable so that it lives until the checks are done; as a temporary it
  // would be gone before the client asks.
  const auto hub = GetParam().setUp(socket);
  const auto asked = std::chrono::steady_clock::now();
  const StatusAnswer answer = AskHubStatus(socket.string());
  // Generous: only a client that waits without bound fails this.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_EQ(answer.outcome, GetParam().outcome) << answer.reason;
  const std::string& reason = GetParam().reason;
  // The folder's name is not known when the table is built, so a reason that begins with ": " gets
  // its front part here: ": Connection refused" becomes "cannot connect to <socket path>:
  // Connection refused".
  EXPECT_EQ(answer.reason, reason.starts_with(": ") ? "cannot connect to " + socket.string() + reason : reason);
  if (GetParam().outcome == StatusOutcome::Answered) {
    EXPECT_EQ(answer.document, OneBridge());
    EXPECT_EQ(answer.text, kDocument);
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, AskHubStatusTest, testing::ValuesIn(kAsks),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AskHubStatus, RefusesASocketPathTooLongForTheSystem) {
  // 205 characters, while a Unix socket address on Linux has room for 108 bytes. The outcome is
  // BadAnswer and not NoHub, as a path that cannot be tried says nothing about a hub.
  const std::string path = "/tmp/" + std::string(200, 'x');
  const StatusAnswer answer = AskHubStatus(path);
  EXPECT_EQ(answer.outcome, StatusOutcome::BadAnswer);
  EXPECT_EQ(answer.reason, "cannot connect to " + path + ": File name too long");
}

TEST(AskHubStatus, AsksAtTheSocketInThePortsFolder) {
  const test::TempFolder folder("status-client");
  // Set before the first StatusSocketPath call, whose result has to follow the variable.
  ASSERT_EQ(::setenv("BRISKO_PORTS_DIR", folder.path().c_str(), 1), 0);
  EXPECT_EQ(StatusSocketPath(), (folder.path() / ".hub.status").string());
  FakeStatusHub hub(StatusSocketPath());
  hub.Serve(OneBridge());
  EXPECT_EQ(AskHubStatus(StatusSocketPath()).document, OneBridge());
  // One question makes one connection, so a client that first probed the socket with a connection
  // of its own would fail here.
  EXPECT_EQ(hub.Connections(), 1);
  ::unsetenv("BRISKO_PORTS_DIR");
}

}  // namespace
}  // namespace brisko
