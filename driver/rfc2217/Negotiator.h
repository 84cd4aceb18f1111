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
//
// COM-PORT-OPTION counts as refused when the server answers the client's
// WILL with DONT (or later takes its DO back with DONT), and also when it
// sends WONT 44 before agreeing, which is how some servers say they lack it.
// A refusal holds until the next Open(): the link is then plain data, and a
// server that changed its mind over and over would otherwise have all the
// settings sent again each time.

#include <array>
#include <cstdint>
#include <string>

namespace brisko::rfc2217 {

enum class ComPortStatus : std::uint8_t { Asked, Agreed, Refused };

class Negotiator {
 public:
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

 private:
  enum class State : std::uint8_t { No, Yes, Asked };
  using States = std::array<State, 256>;

  // One side's rules: `enable` / `disable` are the server's verbs for that
  // side, `agree` / `refuse` the client's answers.
  static void Side(State& state, bool wanted, bool enable, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option,
                   std::string& out);

  States local_{};
  States remote_{};
  bool comPortRefused_ = false;
};

}  // namespace brisko::rfc2217
