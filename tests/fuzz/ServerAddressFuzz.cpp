// The server address rules over any text typed into the editor's field: the
// editor and the hub's grammar must agree. An address the editor accepts
// reaches the hub, as the command builder writes it, and is read back to
// the same host; one the editor refuses, the hub refuses too.

#include "CommandLine.h"
#include "DriverTools.h"
#include "FuzzCheck.h"
#include "HubArguments.h"
#include "ServerAddress.h"

namespace {

using namespace brisko;

// A valid text of one bridge; its last argument is the server.
std::vector<std::string> OneBridge() {
  std::vector<std::string> args = SplitCommandLine(
      QuotedCommand("/opt/brisko/driver/brisko-hub",
                    R"( --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect)"
                    R"( --add-filters=0:pinmap --bi-route=0:1 --use-driver=serial --ito=0 --baud=9600 \\.\CNCA1)"
                    R"( --use-driver=tcp 10.1.1.20:9761)"));
  args.erase(args.begin());
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::string> args = OneBridge();
  const std::string_view ip = fuzz::TextOf(data, size);
  const bool editorAccepts = !ServerIPFault(ip);
  // Straight into the vector: the builder never hands the splitter a text the editor refuses.
  args.back() = ServerArgument(ip, 9761);
  try {
    const hub::BridgeConfig bridge = hub::ParseHubArguments(args).bridges.at(0);
    fuzz::Require(editorAccepts, "the hub reads only what the editor accepts");
    fuzz::Require(bridge.tcpPort == 9761, "the port reads back");
    const bool bracketed = ip.size() >= 2 && ip.front() == '[' && ip.back() == ']';
    fuzz::Require(bridge.host == (bracketed ? ip.substr(1, ip.size() - 2) : ip), "the host reads back as typed");
  } catch (const hub::HubUsageError& error) {
    fuzz::Require(!editorAccepts, "the hub reads everything the editor accepts");
    fuzz::Require(fuzz::HasNoControlCharacters(error.what()), "the reason is one line of text");
  }
  return 0;
}
