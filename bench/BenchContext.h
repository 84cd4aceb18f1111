#pragma once
// What every scenario of a run shares: where the programs are, the scratch
// folder, the CPUs, the sizes and the report.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Relay.h"
#include "Report.h"
#include "TempFolder.h"

namespace brisko::bench {

struct BenchSettings {
  int rounds = 7;                             // interleaved A/B/A' rounds
  int idleRounds = 3;                         // 5 s each
  std::uint64_t bytes = 64ULL * 1024 * 1024;  // per throughput run
  int roundTrips = 2000;                      // per message size and round
  std::string only;                           // comma-separated sections, empty: all
  // The relay rounds' machine states, each in every round: as it is, and
  // with a CPU hog on each core.
  std::vector<Load> loads{Load::Quiet, Load::Loaded};
  // Our side: normally the hub; "socat" runs the harness against itself.
  RelayKind ours = RelayKind::Hub;
  PortDevice hubPorts = PortDevice::Pty;  // the kind of port the hub's bridges get
  std::filesystem::path binDir;           // the build's bin folder
  std::filesystem::path benchDir;         // where the bench's helper programs are
};

struct BenchContext {
  BenchSettings settings;
  RelayTools tools;
  TempFolder scratch;
  Report report;
  std::optional<int> benchCpu;  // for the round trips
  std::optional<int> relayCpu;
  // The pseudo-terminal floor of the current round, MiB/s, by Direction.
  std::array<std::optional<double>, 2> floor;

  RelayKind KindOf(Side side) const {
    if (side == Side::Ours) return settings.ours;
    return side == Side::Limit ? RelayKind::Minimal : RelayKind::Socat;
  }
  bool Wants(const std::string& section) const;
};

}  // namespace brisko::bench
