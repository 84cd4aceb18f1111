/*
 * Turns the benchmark's arguments into settings in one pass: each argument is split at its first
 * equals sign, matched against the known options, and stored over the default if its value is
 * acceptable. The first argument that matches nothing, or has a value outside its option's
 * choices, ends the parse with an exception, so the caller gets complete settings or none.
 */
#include "BenchOptions.h"

#include <stdexcept>

#include "IntText.h"

namespace brisko::bench {

const char* const kBenchUsage =
    "usage: brisko-bench [--rounds=N] [--idle-rounds=N] [--mib=N] [--round-trips=N]\n"
    "                    [--only=SECTIONS] [--ours=hub|socat] [--load=quiet|loaded|both] [--ports=pty|cuse]\n"
    "                    [--bin-dir=PATH]\n"
    "  SECTIONS: comma-separated of floor,throughput,rtt,ten,idle,many,forming,emulation,startup\n"
    "  --load: the machine during floor, throughput, rtt and ten: as it is, with a CPU hog\n"
    "          on each core, or both in every round (the default)\n"
    "  --idle-rounds: rounds of the idle and the 256-bridge figures (5 s idle windows each)\n"
    "  --ours=socat runs the harness with socat on both sides (a check of the harness itself)\n"
    "  --ports: the kind of port the hub's bridges get (default pty); cuse needs a kernel with CUSE\n";

namespace {

// Zero and negative numbers are refused along with text that does not parse; the message names the
// option, not the value.
int PositiveNumber(const std::string& option, const std::string& text) {
  const auto value = TryStrToInt(text);
  if (!value || *value <= 0) throw std::invalid_argument(option + " needs a positive number");
  return *value;
}

}  // namespace

BenchSettings ParseBenchOptions(const std::vector<std::string>& args, BenchSettings settings) {
  for (const std::string& arg : args) {
    const auto equals = arg.find('=');
    const std::string option = arg.substr(0, equals);
    // Without an equals sign the value is empty. Only the first sign splits, so --bin-dir=/tmp/a=b
    // keeps /tmp/a=b whole.
    const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
    if (option == "--rounds") {
      settings.rounds = PositiveNumber(option, value);
    } else if (option == "--idle-rounds") {
      settings.idleRounds = PositiveNumber(option, value);
    } else if (option == "--mib") {
      // Widened before multiplying: --mib=4096 gives 4294967296 bytes, which a 32-bit int cannot
      // hold.
      settings.bytes = static_cast<std::uint64_t>(PositiveNumber(option, value)) * 1024 * 1024;
    } else if (option == "--round-trips") {
      settings.roundTrips = PositiveNumber(option, value);
    } else if (option == "--only") {
      settings.only = value;
    } else if (option == "--ours" && (value == "hub" || value == "socat")) {
      // The value is tested in the condition, so --ours=other falls through to the unknown option
      // error at the end.
      settings.ours = value == "hub" ? RelayKind::Hub : RelayKind::Socat;
    } else if (option == "--load" && (value == "quiet" || value == "loaded" || value == "both")) {
      settings.loads = value == "quiet"    ? std::vector{Load::Quiet}
                       : value == "loaded" ? std::vector{Load::Loaded}
                                           : std::vector{Load::Quiet, Load::Loaded};
    } else if (option == "--ports" && PortDeviceOf(value)) {
      settings.hubPorts = *PortDeviceOf(value);
    } else if (option == "--bin-dir" && !value.empty()) {
      settings.binDir = value;
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  return settings;
}

}  // namespace brisko::bench
