#pragma once
// The TCP side of a raw bridge, watched as each connection opens: a server
// whose first bytes are Telnet negotiation (IAC WILL, WONT, DO or DONT)
// speaks Telnet, and most likely RFC 2217, which a raw bridge passes to the
// program as data. The bytes pass unchanged; the status then hints at
// `--protocol rfc2217`.

#include <cstdint>
#include <optional>
#include <string>

#include "ByteStream.h"

namespace brisko::hub {

class OpeningWatch final : public ByteStream {
 public:
  // `connection` must outlive this stream.
  explicit OpeningWatch(ByteStream& connection) : connection_(connection) {}

  // A new connection: its opening is watched afresh.
  void Opened();
  // The hint, once the latest connection opened with Telnet negotiation.
  std::optional<std::string> hint() const;

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override { return connection_.Write(from); }
  void AwaitReadable(const Wake& wake) override { connection_.AwaitReadable(wake); }
  void AwaitWritable(const Wake& wake) override { connection_.AwaitWritable(wake); }

 private:
  enum class Opening : std::uint8_t { Unseen, SawIac, Telnet, Data };

  ByteStream& connection_;
  Opening opening_ = Opening::Unseen;
};

}  // namespace brisko::hub
