// brisko-hub: relays each bridge between a published pseudo-terminal and a
// TCP client connection, as the parameter text composed by the manager asks.
//
// Exit status: 0 after SIGTERM or SIGINT, 1 when no bridge could be set up
// (or the pair state cannot be read), 2 for a parameter text outside the
// grammar, refused before anything is opened.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "HubArguments.h"
#include "Hub.h"
#include "HubLog.h"
#include "PairStore.h"
#include "Version.h"
#include "XdgPaths.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitNoBridge = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: brisko-hub <parameter text as composed by BriskoManager>\n"
    "       brisko-hub --help | --version\n"
    "Publishes each bridge's port in the ports folder ($BRISKO_PORTS_DIR, else\n"
    "$XDG_RUNTIME_DIR/brisko) and relays it to its TCP server until SIGTERM.\n"
    "The log goes to stderr and to hub.log in the state folder.\n";

int Serve(const brisko::hub::HubConfig& config) {
  using namespace brisko;
  hub::HubLog log(StateFolder() + "/hub.log");
  std::vector<pairs::PortPair> pairs;
  try {
    pairs = pairs::PairStore(pairs::DefaultPairsFile()).Load();
  } catch (const std::exception& error) {
    log.Write(std::string(error.what()) + "; no bridge started");
    return kExitNoBridge;
  }
  hub::Hub hub(log, hub::BridgePlaces{PortsFolder(), StateFolder()});
  if (hub.Setup(config, pairs) == 0) {
    log.Write("no bridge could be set up; stopping");
    return kExitNoBridge;
  }
  hub.Run();
  return kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args == std::vector<std::string>{"--help"}) {
    std::fputs(kUsage, stdout);
    return kExitStopped;
  }
  if (args == std::vector<std::string>{"--version"}) {
    std::printf("brisko-hub %s\n", brisko::kVersion);
    return kExitStopped;
  }
  brisko::hub::HubConfig config;
  try {
    config = brisko::hub::ParseHubArguments(args);
  } catch (const brisko::hub::HubUsageError& error) {
    // Through the log's writer, which escapes the control characters that
    // the offending argument may carry; nothing is opened yet, so stderr only.
    brisko::hub::HubLog("").Write(error.what());
    return kExitUsage;
  }
  try {
    return Serve(config);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "brisko-hub: %s\n", error.what());
    return kExitNoBridge;
  }
}
