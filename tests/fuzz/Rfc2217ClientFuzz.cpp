// Server bytes fed to the client whole and cut into pieces: the cuts must
// change nothing, no data byte may appear from nowhere, the answers stay in
// proportion to the input, and program data comes back unchanged through
// escaping and decoding. The first input byte chooses the cut lengths.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Client.h"
#include "FuzzCheck.h"
#include "TelnetEscape.h"

namespace {

using namespace brisko::rfc2217;
using brisko::fuzz::Require;

struct Outcome {
  std::string data;
  std::string answers;
  ComPortStatus status = ComPortStatus::Asked;
  AppliedSettings applied;
  std::optional<std::uint8_t> lineState;
  std::optional<std::uint8_t> modemState;
  bool suspended = false;
  std::uint64_t malformed = 0;
  std::uint64_t overlong = 0;
  std::uint64_t badReports = 0;

  bool operator==(const Outcome&) const = default;
};

// `cut` 0 feeds everything at once; otherwise pieces of 1 to `cut` bytes.
Outcome Run(std::string_view stream, std::size_t cut) {
  Client client;
  Outcome outcome;
  client.Configure(PortSettings{.baud = 0x00FFFF00,
                                .stopBits = StopBits::Two,
                                .flow = FlowControl::RtsCts,
                                .line = {.dataBits = 7, .parity = Parity::Even}},
                   outcome.answers);
  client.Configure(ProgramLines{.dtr = true, .breakOn = true}, outcome.answers);
  client.Start(outcome.answers);
  std::string bytes(stream);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = cut == 0 ? bytes.size() : std::min(bytes.size() - at, 1 + (at * 7 + cut) % cut);
    const std::size_t data = client.Receive(std::span(bytes).subspan(at, length), outcome.answers);
    outcome.data.append(bytes, at, data);
    at += length;
  }
  outcome.status = client.comPort();
  outcome.applied = client.server().applied();
  outcome.lineState = client.server().lineState();
  outcome.modemState = client.server().modemState();
  outcome.suspended = client.server().suspended();
  outcome.malformed = client.decoder().malformed();
  outcome.overlong = client.decoder().overlong();
  outcome.badReports = client.server().malformed();
  return outcome;
}

class NoCommands final : public TelnetDecoder::Handler {
 public:
  void Negotiation(std::uint8_t /*verb*/, std::uint8_t /*option*/) override {
    Require(false, "escaped data holds no command");
  }
  void Subnegotiation(std::uint8_t /*option*/, std::span<const std::uint8_t> /*payload*/) override {
    Require(false, "escaped data holds no command");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = input[0];
  const std::string_view stream = brisko::fuzz::TextOf(input + 1, size - 1);

  const Outcome whole = Run(stream, 0);
  Require(Run(stream, cut) == whole, "the same outcome however the bytes are cut into reads");
  Require(whole.data.size() <= stream.size(), "no data byte from nowhere");
  if (stream.find('\xFF') == std::string_view::npos) Require(whole.data == stream, "bytes without 255 are data");
  // Opening requests, at most 3 bytes of answer per 3 bytes received, and
  // one round of settings, masks and the program's three lines.
  constexpr std::size_t kOneRound = 64 + 3 * 7;
  Require(whole.answers.size() <= 15 + stream.size() + kOneRound, "answers in proportion to the input");
  // However long the server goes on, a few answers per option.
  Require(whole.answers.size() <= 15 + std::size_t{256} * 3 * Negotiator::kAnswerLimit + kOneRound, "answers bounded");

  std::string escaped(2 * stream.size(), '\0');
  const EscapeProgress progress = Escape(stream, escaped);
  Require(progress.read == stream.size(), "twice the room escapes everything");
  NoCommands handler;
  TelnetDecoder decoder;
  const std::size_t data = decoder.Decode(std::span(escaped).first(progress.written), handler);
  Require(std::string_view(escaped).substr(0, data) == stream, "escaped data decodes to itself");
  return 0;
}
