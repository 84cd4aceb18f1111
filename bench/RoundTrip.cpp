/*
 * Times single messages sent from the port to the server connection and back, one at a time, so no
 * two messages are ever under way together. Each call measures one side on a rig of its own and
 * records quantiles per message size; the ratios to other sides need those sides to be run into
 * the same report.
 */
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

double Micros(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

struct EchoTimes {
  double roundTrip = 0;  // µs, the whole way there and back
  double back = 0;       // µs, the TCP→COM half: the server's write until the port has read the echo
};

// One message there and back, the server echoing it.
EchoTimes Echo(BridgeEnds& ends, std::span<const std::byte> message) {
  std::vector<std::byte> buffer(message.size());
  const auto start = Clock::now();
  // The four transfers share this deadline, so 2 s bounds the whole echo and not each step.
  const auto deadline = start + kEchoLimit;
  WriteAll(ends.port.get(), message, deadline, "the port");
  ReadExactly(ends.tcp.get(), buffer, deadline, "the server connection");
  // Taken once the server holds the full message, so the second half includes the server's own
  // write.
  const auto turn = Clock::now();
  WriteAll(ends.tcp.get(), buffer, deadline, "the server connection");
  ReadExactly(ends.port.get(), buffer, deadline, "the port");
  const auto end = Clock::now();
  // The buffer was sent on as received and then overwritten by the echo, so one comparison, made
  // after the clock has stopped, covers both directions.
  if (!std::equal(buffer.begin(), buffer.end(), message.begin())) {
    throw std::runtime_error("an echoed message came back changed");
  }
  return EchoTimes{Micros(end - start), Micros(end - turn)};
}

}  // namespace

void RunRoundTrips(BenchContext& context, Side side) {
  Rig rig(context.KindOf(side), context.tools, context.scratch, {BridgeSetup{}}, RigOptions{true, context.relayCpu});
  const CpuPin pin(context.benchCpu);
  for (const std::size_t size : {std::size_t{1}, std::size_t{64}}) {
    std::vector<double> roundTrips;
    std::vector<double> backs;
    for (int i = 0; i < kWarmUp + context.settings.roundTrips; ++i) {
      // The offset moves on by one message per round: with 64 bytes, round 3 asks for the pattern
      // at 192.
      const EchoTimes times = Echo(rig.end(0), ThePattern().At(static_cast<std::uint64_t>(i) * size, size));
      // Warm-up echoes are still checked for content and time limit; only their times are dropped.
      if (i < kWarmUp) continue;
      roundTrips.push_back(times.roundTrip);
      backs.push_back(times.back);
    }
    rig.CheckAlive();
    const std::string name = "RTT " + std::to_string(size) + " B";
    Report& report = context.report;
    // A ratio of at most 0.9 asks for a median at least a tenth below the reference.
    report.Record("1 bridge", name + " p50", "µs", Target::RatioAtMost(0.9), side, Quantile(roundTrips, 0.50));
    report.Record("1 bridge", name + " p99", "µs", Target::RatioAtMost(1.0), side, Quantile(roundTrips, 0.99));
    report.Record("1 bridge", name + ", TCP→COM half p50", "µs", Target::RatioAtMost(1.0), side, Quantile(backs, 0.50));
    report.Record("1 bridge", name + ", TCP→COM half p99", "µs", Target::None(), side, Quantile(backs, 0.99));
  }
}

}  // namespace brisko::bench
