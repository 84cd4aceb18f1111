/*
 * Passes reads through unchanged while a small state machine classifies the first two bytes of
 * each connection, then stops looking once it reaches Telnet or Data.
 */
#include "OpeningWatch.h"

#include <cstdint>

#include "Telnet.h"

namespace brisko::hub {

void OpeningWatch::Opened() { opening_ = Opening::Unseen; }

std::optional<std::string> OpeningWatch::hint() const {
  if (opening_ != Opening::Telnet) return std::nullopt;
  return "the server speaks Telnet (it opened with option negotiation): if it serves RFC 2217, "
         "use --protocol rfc2217";
}

Transfer OpeningWatch::Read(std::span<std::byte> into) {
  const Transfer got = connection_.Read(into);
  // The two opening bytes may come in two reads.
  for (std::size_t at = 0; at < got.bytes && (opening_ == Opening::Unseen || opening_ == Opening::SawIac); ++at) {
    const auto byte = std::to_integer<std::uint8_t>(into[at]);
    if (opening_ == Opening::Unseen) {
      opening_ = byte == rfc2217::telnet::kIac ? Opening::SawIac : Opening::Data;
    } else {
      // The four negotiation commands are contiguous, 251 to 254, so one range covers them; a
      // doubled IAC (255), Telnet's escape for a data byte, ends as Data.
      opening_ = byte >= rfc2217::telnet::kWill && byte <= rfc2217::telnet::kDont ? Opening::Telnet : Opening::Data;
    }
  }
  return got;
}

}  // namespace brisko::hub
