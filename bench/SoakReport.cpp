/*
 * Turns the outcome of a soak run into Markdown tables and works out how many bytes nothing
 * accounts for. SoakMarkdown goes over the bridges twice, first for kinds, faults and resets, then
 * for one row per direction, adding each to a running total on the way. The same per-direction
 * check feeds the rows, the totals and the public per-bridge figure. Hub counts are optional
 * throughout: without them the cells show a dash and only misplaced bytes count as unexplained.
 */
#include "SoakReport.h"

#include <cstdio>
#include <numeric>
#include <sstream>

namespace brisko::bench {

namespace {

// The counts are unsigned, so a plain a - b would wrap to a huge number whenever b is the larger.
std::uint64_t Difference(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

std::uint64_t DroppedTotal(const FlowCounts& flow) {
  return flow.dropped.noProgram + flow.dropped.noConnection + flow.dropped.connectFailed + flow.dropped.noHub +
         flow.dropped.linkLost;
}

// tally.missing is not added here: bytes the hub dropped leave gaps too, and with its counts at
// hand a loss that no drop explains shows in the differences below.
std::uint64_t Unexplained(const DirectionTally& tally, const std::optional<FlowCounts>& hub) {
  std::uint64_t off = tally.misplaced;
  if (hub) {
    // Sent 100, taken 100, dropped 10, held 0, delivered 90 and received 90 give 0 + 0 + 0; were
    // only 88 received, the second term would give 2. Each term is a distance, so a surplus in one
    // cannot cancel a shortage in another.
    off += Difference(tally.sent, hub->taken) + Difference(tally.received, hub->delivered) +
           Difference(hub->taken, hub->delivered + DroppedTotal(*hub) + hub->held);
  }
  return off;
}

std::string Kind(const BridgeSetup& setup) {
  std::string text = setup.connectOnOpen ? "connect on open" : "always connected";
  if (setup.emulate) text += ", paced";
  // One delay above zero is enough to show both, rx first: 2 and 0 read "gathering 2/0 ms".
  if (setup.rxDelayMs > 0 || setup.txDelayMs > 0) {
    text += ", gathering " + std::to_string(setup.rxDelayMs) + "/" + std::to_string(setup.txDelayMs) + " ms";
  }
  return text;
}

// A dash says that the count was not read, which a 0 would hide.
std::string Hub(const std::optional<FlowCounts>& flow, std::uint64_t FlowCounts::*field) {
  return flow ? std::to_string((*flow).*field) : std::string("–");
}

std::string Dropped(const std::optional<FlowCounts>& flow, std::uint64_t DropCounts::*reason) {
  return flow ? std::to_string(flow->dropped.*reason) : std::string("–");
}

void DirectionRow(std::ostringstream& out, const std::string& bridge, const char* direction,
                  const DirectionTally& tally, const std::optional<FlowCounts>& hub, std::uint64_t unexplained) {
  out << "| " << bridge << " | " << direction << " | " << tally.sent << " | " << Hub(hub, &FlowCounts::taken) << " | "
      << Hub(hub, &FlowCounts::delivered) << " | " << tally.received << " (" << tally.readAtFault << ") | "
      << Dropped(hub, &DropCounts::noProgram) << " | " << Dropped(hub, &DropCounts::noConnection) << " | "
      << Dropped(hub, &DropCounts::connectFailed) << " | " << Dropped(hub, &DropCounts::linkLost) << " | "
      << Hub(hub, &FlowCounts::held) << " | " << tally.missing << " in " << tally.gaps << " | " << unexplained
      << " |\n";
}

// One direction summed over every bridge: the harness's tallies, and the
// hub's counts when it gave them for each bridge.
struct DirectionTotal {
  DirectionTally tally;
  // Starts as zeros, not empty, since Add() takes empty to mean that some bridge lacked its
  // counts.
  std::optional<FlowCounts> hub = FlowCounts{};
  std::uint64_t unexplained = 0;

  void Add(const DirectionTally& more, const std::optional<FlowCounts>& moreHub) {
    tally.sent += more.sent;
    tally.received += more.received;
    tally.readAtFault += more.readAtFault;
    tally.missing += more.missing;
    tally.gaps += more.gaps;
    // Summed bridge by bridge: 3 bytes too many on one and 3 too few on another make 6, where a
    // check on the summed counts would find 0. Misplaced bytes reach the total only through this
    // figure.
    unexplained += Unexplained(more, moreHub);
    // One bridge without counts empties the hub's total for good, as a partial sum beside the
    // harness's full one would look like a loss.
    if (!hub || !moreHub) {
      hub.reset();
      return;
    }
    hub->taken += moreHub->taken;
    hub->delivered += moreHub->delivered;
    hub->held += moreHub->held;
    hub->dropped.noProgram += moreHub->dropped.noProgram;
    hub->dropped.noConnection += moreHub->dropped.noConnection;
    hub->dropped.connectFailed += moreHub->dropped.connectFailed;
    hub->dropped.noHub += moreHub->dropped.noHub;
    hub->dropped.linkLost += moreHub->dropped.linkLost;
  }
};

}  // namespace

std::uint64_t Unexplained(const SoakBridgeOutcome& bridge) {
  return Unexplained(bridge.toServer, bridge.hubToServer) + Unexplained(bridge.toPort, bridge.hubToPort);
}

std::string SoakMarkdown(const SoakOutcome& outcome) {
  std::ostringstream out;
  std::array<char, 32> ran{};
  std::snprintf(ran.data(), ran.size(), "%.0f", outcome.ran.count());
  out << "### Soak run: " << outcome.options.length.count() << " s of faults (" << ran.data() << " s in all), "
      << outcome.bridges.size() << " bridges, seed " << outcome.options.seed << "\n\n";

  out << "| Bridge | Kind | Faults | Connection resets seen |\n|---|---|---|---|\n";
  std::array<std::uint64_t, kFaultKinds> faults{};
  for (std::size_t i = 0; i < outcome.bridges.size(); ++i) {
    const SoakBridgeOutcome& bridge = outcome.bridges[i];
    const auto count = std::accumulate(bridge.faults.begin(), bridge.faults.end(), std::uint64_t{0});
    // The index is the value of the Fault enumerator, which the cast further down relies on to
    // find the name.
    for (std::size_t kind = 0; kind < kFaultKinds; ++kind) faults.at(kind) += bridge.faults.at(kind);
    out << "| COM" << i + 1 << " | " << Kind(bridge.setup) << " | " << count << " | " << bridge.resets << " |\n";
  }

  out << "\n| Fault injected | Times |\n|---|---|\n";
  for (std::size_t kind = 0; kind < kFaultKinds; ++kind) {
    out << "| " << FaultName(static_cast<Fault>(kind)) << " | " << faults.at(kind) << " |\n";
  }

  out << "\nBytes per bridge and direction: sent by the harness, taken and delivered by the hub, received by the "
         "harness (of which read while a fault ended something), dropped by the hub by reason, held by it at the "
         "end, missing in the received sequence (in how many gaps), unexplained.\n\n"
      << "| Bridge | Direction | Sent | Taken | Delivered | Received | No program | No connection | Connect failed "
         "| Link lost | Held | Missing | Unexplained |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  DirectionTotal toServer;
  DirectionTotal toPort;
  for (std::size_t i = 0; i < outcome.bridges.size(); ++i) {
    const SoakBridgeOutcome& bridge = outcome.bridges[i];
    const std::string name = "COM" + std::to_string(i + 1);
    DirectionRow(out, name, "COM→TCP", bridge.toServer, bridge.hubToServer,
                 Unexplained(bridge.toServer, bridge.hubToServer));
    DirectionRow(out, name, "TCP→COM", bridge.toPort, bridge.hubToPort, Unexplained(bridge.toPort, bridge.hubToPort));
    toServer.Add(bridge.toServer, bridge.hubToServer);
    toPort.Add(bridge.toPort, bridge.hubToPort);
  }
  DirectionRow(out, "**all**", "COM→TCP", toServer.tally, toServer.hub, toServer.unexplained);
  DirectionRow(out, "**all**", "TCP→COM", toPort.tally, toPort.hub, toPort.unexplained);
  out << "\nUnexplained differences: **" << toServer.unexplained + toPort.unexplained << "**"
      << (toServer.hub && toPort.hub ? "" : " (the hub's counts were not read: the harness's checks only)") << ".\n";
  // Comes after the tables, which a failed run still fills with what was tallied up to then.
  if (!outcome.failure.empty()) out << "\n**The run failed:** " << outcome.failure << "\n";
  return out.str();
}

}  // namespace brisko::bench
