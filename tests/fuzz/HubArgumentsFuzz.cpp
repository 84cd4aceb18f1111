// The hub's parameter grammar over any text, delivered as the hub receives
// it: the tool runner's splitter makes the argument vector of the quoted hub
// path followed by the text. A text outside the grammar must end in a
// HubUsageError whose message is one line; a text inside it must describe
// bridges whose hub ports follow their order.

#include "CommandLine.h"
#include "DriverTools.h"
#include "FuzzCheck.h"
#include "HubArguments.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

void CheckBridges(const hub::HubConfig& config) {
  Require(!config.bridges.empty(), "an accepted text defines a bridge");
  for (unsigned row = 0; row < config.bridges.size(); ++row) {
    const hub::BridgeConfig& bridge = config.bridges[row];
    Require(bridge.serialHubPort == 2 * row && bridge.tcpHubPort == 2 * row + 1,
            "bridge i has the hub ports 2i and 2i+1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args =
      SplitCommandLine(QuotedCommand("/opt/brisko/driver/brisko-hub", fuzz::TextOf(data, size)));
  args.erase(args.begin());
  try {
    CheckBridges(hub::ParseHubArguments(args));
  } catch (const hub::HubUsageError& error) {
    const std::string_view message = error.what();
    Require(!message.empty() && fuzz::HasNoControlCharacters(message), "a usage error is one line of text");
  }
  return 0;
}
