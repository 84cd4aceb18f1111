// The hub's parameter grammar over any text, delivered as the hub receives
// it: the tool runner's splitter makes the argument vector of the quoted hub
// path followed by the text. A text outside the grammar must end in a
// HubUsageError whose message is one line; a text inside it must describe
// bridges whose hub ports follow their order, read the same by the hub, and
// its command, formatted and read again, must come back unchanged.

#include "FuzzCheck.h"
#include "HubApply.h"
#include "HubArguments.h"
#include "HubCommand.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

void CheckBridges(const hub::HubCommand& command, const hub::HubConfig& config) {
  Require(!command.bridges.empty(), "an accepted text defines a bridge");
  Require(config.reconnectMs == command.reconnectMs && config.bridges.size() == command.bridges.size(),
          "the hub reads the command's bridges");
  for (unsigned row = 0; row < command.bridges.size(); ++row) {
    const hub::BridgeConfig& bridge = command.bridges[row].config;
    Require(bridge.serialHubPort == 2 * row && bridge.tcpHubPort == 2 * row + 1,
            "bridge i has the hub ports 2i and 2i+1");
    Require(config.bridges[row] == bridge, "the hub reads each bridge as the command holds it");
  }
}

// A formatted text that the grammar refused would be no usage error of the
// input: it must not reach the handler below.
bool ReadsBack(const hub::HubCommand& command) {
  try {
    return hub::ParseHubCommand(HubArgumentsOf(hub::FormatHubCommand(command))) == command;
  } catch (const hub::HubUsageError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = HubArgumentsOf(fuzz::TextOf(data, size));
  try {
    const hub::HubCommand command = hub::ParseHubCommand(args);
    CheckBridges(command, hub::ParseHubArguments(args));
    Require(ReadsBack(command), "parsing what was formatted gives the command");
  } catch (const hub::HubUsageError& error) {
    const std::string_view message = error.what();
    Require(!message.empty() && fuzz::HasNoControlCharacters(message), "a usage error is one line of text");
  }
  return 0;
}
