#include "OpeningWatch.h"

namespace brisko::hub {

namespace {

constexpr std::byte kIac{255};
constexpr std::byte kWill{251};
constexpr std::byte kDont{254};

}  // namespace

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
    if (opening_ == Opening::Unseen) {
      opening_ = into[at] == kIac ? Opening::SawIac : Opening::Data;
    } else {
      opening_ = into[at] >= kWill && into[at] <= kDont ? Opening::Telnet : Opening::Data;
    }
  }
  return got;
}

}  // namespace brisko::hub
