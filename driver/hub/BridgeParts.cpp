/*
 * Turns the parts that Bridge gathers into its status entry, and byte counts into log text.
 * Nothing here keeps state: Bridge remembers which drops it has told and passes in only the new
 * ones.
 */
#include "BridgeParts.h"

#include "RemoteValues.h"

namespace brisko::hub {

namespace {

FlowCounts CountsOf(const FlowPart& flow) {
  return FlowCounts{flow.counters.taken, flow.counters.delivered, flow.held, DropCountsOf(flow.counters)};
}

}  // namespace

BridgeStatus StatusOf(const BridgeParts& parts) {
  BridgeStatus status;
  status.port = parts.port;
  status.path = parts.path;
  status.device = parts.device;
  status.kind = parts.kind;
  status.server = parts.server;
  // Bridge's constructor throws on a port that IsServerPort rejects, so none of those reaches this
  // narrowing.
  status.serverPort = static_cast<std::uint16_t>(parts.serverPort);
  status.state = parts.link.state;
  status.since = StatusTimeOf(parts.link.since);
  status.retryIn = parts.retryIn;
  status.lastError = parts.link.lastError;
  status.toServer = CountsOf(parts.toServer);
  status.toPort = CountsOf(parts.toPort);
  status.protocol = parts.protocol;
  if (parts.remote) {
    status.remote = RemoteValuesOf(*parts.remote);
    if (!parts.remote->words.empty()) status.serverWords = parts.remote->words;
    status.hint = HintOf(*parts.remote);
  }
  // Bridge fills at most one of the two hints' sources, since it watches the opening only without
  // an RFC 2217 stage.
  if (parts.openingHint) status.hint = parts.openingHint;
  return status;
}

std::string FlowLine(const std::string& peer, const FlowPart& toServer, const FlowPart& toPort) {
  return "bytes to " + peer + ": " + FlowText(toServer.counters, toServer.held) +
         "; to the port: " + FlowText(toPort.counters, toPort.held);
}

// With 150 bytes dropped in total and 100 already told, `bytes` is 50.
std::string DroppedFromServerLine(std::uint64_t bytes, const std::string& peer) {
  return "dropped " + std::to_string(bytes) + " bytes from " + peer + " while no program held the port";
}

std::string DroppedFromProgramLine(std::uint64_t bytes, const std::string& peer) {
  return "dropped " + std::to_string(bytes) + " bytes from the program while not connected to " + peer;
}

// Start counts these bytes as told, so ReportDropped does not repeat them.
std::string DroppedBeforeHubLine(std::uint64_t bytes) {
  return "dropped " + std::to_string(bytes) + " bytes from the program while no hub relayed the port";
}

}  // namespace brisko::hub
