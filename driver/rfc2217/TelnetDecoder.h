#pragma once
// Server bytes taken apart into data and Telnet commands, incrementally: a
// command or subnegotiation may be cut anywhere between two reads.
//
// Data bytes are handed back in place, in order; negotiations (WILL, WONT,
// DO, DONT and their option) and complete subnegotiations go to a Handler
// as they end. Other commands (NOP, GA, DM, BRK, ...) mean nothing to a
// serial bridge and are dropped. No CR/NUL translation is made, before or
// after BINARY is agreed (see TelnetEscape.h).
//
// Faulty input never stops the decoder and never turns protocol bytes into
// data beyond these rules:
//  - IAC followed by a byte below 240 (no command): the IAC is dropped and
//    the byte kept as data; a server that forgot to double a 255 loses that
//    255 alone. Counted as malformed.
//  - Inside a subnegotiation, IAC followed by a byte below 240 is kept as
//    two payload bytes, for the same reason, and counted as malformed.
//  - A subnegotiation that an IAC with a command other than SE interrupts
//    is dropped, counted as malformed, and the command then takes effect;
//    so is an empty one (IAC SB IAC SE).
//  - A subnegotiation longer than kSubnegotiationLimit is dropped whole when
//    it ends, counted as over-long; the decoder holds no more than the limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brisko::rfc2217 {

class TelnetDecoder {
 public:
  // Option byte and payload together; COM-PORT-OPTION needs at most 6.
  static constexpr std::size_t kSubnegotiationLimit = 256;

  class Handler {
   public:
    // `verb` is one of WILL, WONT, DO, DONT.
    virtual void Negotiation(std::uint8_t verb, std::uint8_t option) = 0;
    // The payload with every doubled 255 made single again.
    virtual void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) = 0;

   protected:
    Handler() = default;
    ~Handler() = default;
    Handler(const Handler&) = default;
    Handler& operator=(const Handler&) = default;
  };

  // Decodes `bytes`, the next bytes from the server, moving their data bytes
  // to the front of `bytes`; returns how many there are.
  std::size_t Decode(std::span<char> bytes, Handler& handler);

  std::uint64_t malformed() const { return malformed_; }
  std::uint64_t overlong() const { return overlong_; }

 private:
  enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };

  // Adds payload bytes, as far as the limit lets them in.
  void Keep(std::span<const std::uint8_t> bytes);
  void EndSubnegotiation(Handler& handler);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::array<std::uint8_t, kSubnegotiationLimit> sub_{};
  std::size_t subLength_ = 0;
  bool subOverflow_ = false;
  std::uint64_t malformed_ = 0;
  std::uint64_t overlong_ = 0;
};

}  // namespace brisko::rfc2217
