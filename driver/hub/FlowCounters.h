#pragma once
// Byte accounting of one relay direction.
//
// Every byte a pump takes from its source is, at any moment, delivered to
// the sink, dropped for one of the reasons below, or pending in the pump's
// buffer: taken == delivered + dropped + pending. The counters only grow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

namespace brisko::hub {

// Why bytes were thrown away instead of delivered.
enum class DropReason {
  NoProgram,      // toward the port while no program held it
  NoConnection,   // toward the server while there was no connection
  ConnectFailed,  // toward the server, held for a connection that then failed
};

inline constexpr std::size_t kDropReasonCount = 3;

struct FlowCounters {
  std::uint64_t taken = 0;                                // read from the source
  std::uint64_t delivered = 0;                            // written to the sink
  std::array<std::uint64_t, kDropReasonCount> dropped{};  // by DropReason

  std::uint64_t DroppedFor(DropReason reason) const { return dropped.at(static_cast<std::size_t>(reason)); }
  std::uint64_t DroppedTotal() const { return std::accumulate(dropped.begin(), dropped.end(), std::uint64_t{0}); }
};

}  // namespace brisko::hub
