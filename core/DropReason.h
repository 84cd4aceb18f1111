#pragma once
// Why a bridge threw bytes away instead of delivering them, and every name
// a reason has: its count in DropCounts, its key in the status document,
// its words in the status table and its words in the hub's log.
//
// A new reason is an enumerator and a row of kDropReasonNames, in the
// enumerator's place: the hub's counters, the document (writing and
// reading), the status table and the log follow from the row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "WordTable.h"

namespace brisko {

enum class DropReason : std::uint8_t {
  NoProgram,      // toward the port while no program held it
  NoConnection,   // toward the server while there was no connection
  ConnectFailed,  // toward the server, held for a connection that then failed
  NoHub,          // toward the server, by the port keeper while no hub relayed the port
  LinkLost,       // toward the server, in the socket when the link was given up
};

// Bytes dropped in one direction, by why they were dropped.
struct DropCounts {
  std::uint64_t noProgram = 0;
  std::uint64_t noConnection = 0;
  std::uint64_t connectFailed = 0;
  std::uint64_t noHub = 0;
  std::uint64_t linkLost = 0;
  bool operator==(const DropCounts&) const = default;
};

struct DropReasonName {
  DropReason reason;
  std::uint64_t DropCounts::*count;
  std::string_view key;       // in the status document: "no_program"
  std::string_view words;     // in the status table: "3 no program"
  std::string_view logWords;  // in the hub's log: "3 with no program"
};

inline constexpr std::array<DropReasonName, 5> kDropReasonNames = {{
    {DropReason::NoProgram, &DropCounts::noProgram, "no_program", "no program", "with no program"},
    {DropReason::NoConnection, &DropCounts::noConnection, "no_connection", "no connection", "with no connection"},
    {DropReason::ConnectFailed, &DropCounts::connectFailed, "connect_failed", "connect failed",
     "as the connect failed"},
    {DropReason::NoHub, &DropCounts::noHub, "no_hub", "no hub", "with no hub"},
    {DropReason::LinkLost, &DropCounts::linkLost, "link_lost", "link lost", "as the link was lost"},
}};

inline constexpr std::size_t kDropReasonCount = kDropReasonNames.size();

// The rows stand in the enumerators' order, so a reason is also the index
// of its row and of its counter in the hub.
static_assert(InValueOrder(kDropReasonNames, &DropReasonName::reason),
              "kDropReasonNames must list the reasons in their order");

}  // namespace brisko
