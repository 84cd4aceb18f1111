#pragma once
// Telnet option negotiation for the client end of a COM-PORT-OPTION link.
//
// What the client wants: to use COM-PORT-OPTION itself (WILL 44), BINARY
// both ways (WILL 0, DO 0) and no go-aheads either way (WILL 3, DO 3). It
// asks for all of them when the connection opens, agrees when the server
// asks for them, and refuses every other option (DONT to WILL, WONT to DO).
//
// Each option has a state per side, after RFC 1143 without its queue: the
// client never asks to turn an option off, so "no", "yes" and "asked for"
// are all it needs. It answers only a request that changes a state or that
// it refuses, and never repeats its own request, so two ends cannot loop.
// A side the server turns off stays off: the client does not ask again.
// A server that asks over and over all the same (IAC WILL 5, again and
// again) is answered kAnswerLimit times per option and connection, and then
// no more: the loop is cut there, and loopCut() says for which option.
//
// COM-PORT-OPTION counts as agreed when the server answers the client's
// WILL with DO, and also when it offers the option itself (WILL 44): such a
// server takes the client's commands all the same, and is answered DO. It
// counts as refused when the server answers DONT (or later takes its DO
// back with DONT). WONT 44 speaks of the server's own side only: servers
// send it before their DO, so it refuses nothing; a server that lacks the
// option and says no more is found by the caller's time bound instead.
// A refusal holds until the next Open(): the link is then plain data, and a
// server that changed its mind over and over would otherwise have all the
// settings sent again each time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brisko::rfc2217 {

// Unanswered: the server said nothing of the option within the client's
// time bound (Client.h); it may still agree later.
enum class ComPortStatus : std::uint8_t { Asked, Agreed, Refused, Unanswered };

class Negotiator {
 public:
  // Answers per option and connection: enough for any honest exchange
  // (a request, a switch-off, a second request), few enough that a loop
  // costs a few bytes.
  static constexpr std::uint8_t kAnswerLimit = 4;

  // Starts a new connection: every option off, then appends the client's
  // requests (WILL 44, WILL 0, DO 0, WILL 3, DO 3) to `out`.
  void Open(std::string& out);

  // Takes the server's `verb` (WILL, WONT, DO or DONT) for `option`,
  // appending the answer, if one is due, to `out`.
  void Received(std::uint8_t verb, std::uint8_t option, std::string& out);

  // Whether the client does `option` (its WILL was agreed).
  bool Local(std::uint8_t option) const { return local_[option] == State::Yes; }
  // Whether the server does `option` (the client's DO was agreed).
  bool Remote(std::uint8_t option) const { return remote_[option] == State::Yes; }

  ComPortStatus comPort() const;
  // The first option whose requests went past kAnswerLimit on this
  // connection, if any: from then on they are not answered.
  std::optional<std::uint8_t> loopCut() const { return loopCut_; }
  // The server's negotiations taken on this connection, answered or not.
  std::uint64_t received() const { return received_; }

 private:
  enum class State : std::uint8_t { No, Yes, Asked };
  using States = std::array<State, 256>;

  // One side's rules: `enable` / `disable` are the server's verbs for that
  // side, `agree` / `refuse` the client's answers.
  void Side(State& state, bool wanted, bool enable, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option,
            std::string& out);
  // Appends the answer unless `option` had its share of them.
  void Answer(std::uint8_t verb, std::uint8_t option, std::string& out);

  States local_{};
  States remote_{};
  std::array<std::uint8_t, 256> answers_{};
  std::optional<std::uint8_t> loopCut_;
  std::uint64_t received_ = 0;
  bool comPortRefused_ = false;
};

}  // namespace brisko::rfc2217
