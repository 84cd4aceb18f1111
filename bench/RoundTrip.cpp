#include "RoundTrip.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "ChildProcess.h"
#include "FdIo.h"
#include "Pattern.h"
#include "Rig.h"

namespace brisko::bench {

namespace {

constexpr int kWarmUp = 100;
constexpr auto kEchoLimit = std::chrono::seconds(2);

// One message there and back; its round-trip time in microseconds.
double Echo(BridgeEnds& ends, std::span<const std::byte> message) {
  std::vector<std::byte> buffer(message.size());
  const auto start = Clock::now();
  const auto deadline = start + kEchoLimit;
  WriteAll(ends.port.get(), message, deadline, "the port");
  ReadExactly(ends.tcp.get(), buffer, deadline, "the server connection");
  WriteAll(ends.tcp.get(), buffer, deadline, "the server connection");
  ReadExactly(ends.port.get(), buffer, deadline, "the port");
  const auto elapsed = Clock::now() - start;
  if (!std::equal(buffer.begin(), buffer.end(), message.begin())) {
    throw std::runtime_error("an echoed message came back changed");
  }
  return std::chrono::duration<double, std::micro>(elapsed).count();
}

}  // namespace

void RunRoundTrips(BenchContext& context, Side side) {
  Rig rig(context.KindOf(side), context.tools, context.scratch, {BridgeSetup{}},
          RigOptions{true, context.relayCpu});
  const CpuPin pin(context.benchCpu);
  for (const std::size_t size : {std::size_t{1}, std::size_t{64}}) {
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + context.settings.roundTrips; ++i) {
      const double micros = Echo(rig.end(0), ThePattern().At(static_cast<std::uint64_t>(i) * size, size));
      if (i >= kWarmUp) samples.push_back(micros);
    }
    rig.CheckAlive();
    const std::string name = "RTT " + std::to_string(size) + " B";
    context.report.Record("1 bridge", name + " p50", "µs", Target::RatioAtMost(1.0), side, Quantile(samples, 0.50));
    context.report.Record("1 bridge", name + " p99", "µs", Target::RatioAtMost(1.0), side, Quantile(samples, 0.99));
  }
}

}  // namespace brisko::bench
