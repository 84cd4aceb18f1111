#include "ManyBridges.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Rig.h"
#include "Throughput.h"

namespace brisko::bench {

namespace {

using std::chrono::milliseconds;

constexpr auto kIdleTime = std::chrono::seconds(5);
// Lets start-up work (publishing, first polls, opens) finish before the window opens.
constexpr auto kSettle = milliseconds(300);
// The storm: the hub retries after 1 to 2 s (half the reconnect time to all
// of it), the servers are away for half a second.
constexpr int kReconnectMs = 2000;
constexpr auto kServersAway = milliseconds(500);
constexpr auto kStormLimit = std::chrono::seconds(30);
constexpr auto kBurstWindow = milliseconds(100);
// After the storm every bridge moves this much each way, checked.
constexpr std::uint64_t kCheckBytes = 4096;

void RecordIdle(BenchContext& context, Rig& rig, const std::string& name) {
  std::this_thread::sleep_for(kSettle);
  const ProcessStats before = rig.Stats();
  std::this_thread::sleep_for(kIdleTime);
  const ProcessStats cost = rig.Stats() - before;
  rig.CheckAlive();
  context.report.Record(kManySection, name + ": CPU", "ms", Target::AtMost(0), Side::Ours,
                        static_cast<double>(cost.cpuNs) / 1e6);
  context.report.Record(kManySection, name + ": context switches", "1", Target::AtMost(0), Side::Ours,
                        static_cast<double>(cost.switches()));
}

// The most connects that fell within any one window.
std::size_t BusiestWindow(std::vector<Clock::time_point> times) {
  std::sort(times.begin(), times.end());
  std::size_t most = 0;
  for (auto first = times.begin(), last = times.begin(); last != times.end(); ++last) {
    while (*last - *first >= kBurstWindow) ++first;
    most = std::max(most, static_cast<std::size_t>(last - first + 1));
  }
  return most;
}

void RunStorm(BenchContext& context, Rig& rig) {
  const ProcessStats before = rig.Stats();
  const auto start = Clock::now();
  const auto connected = rig.RestartServers(kServersAway, kStormLimit);
  const ProcessStats cost = rig.Stats() - before;
  const auto [first, last] = std::minmax_element(connected.begin(), connected.end());
  Report& report = context.report;
  const std::string storm = "reconnect storm (servers away 0.5 s, reconnect 2 s)";
  report.Record(kManySection, storm + ": last bridge connected after", "s", Target::None(), Side::Ours,
                std::chrono::duration<double>(*last - start).count());
  // The jitter's work: without it every bridge would come back within a few ms.
  report.Record(kManySection, storm + ": first to last reconnect", "s", Target::None(), Side::Ours,
                std::chrono::duration<double>(*last - *first).count());
  report.Record(kManySection, storm + ": hub CPU until then", "ms", Target::None(), Side::Ours,
                static_cast<double>(cost.cpuNs) / 1e6);
  report.Record(kManySection, storm + ": most connects in 100 ms", "1",
                Target::AtMost(static_cast<double>(kManyBridges) / 4), Side::Ours,
                static_cast<double>(BusiestWindow(connected)));
  // Every bridge relays again, each byte checked.
  for (const Direction direction : {Direction::ComToTcp, Direction::TcpToCom}) {
    MoveAndVerify(ChannelsOf(rig, direction), kCheckBytes);
  }
}

// The hub's own peak, and the keeper's beside it. Their RSS must not be
// added: most of the keeper's resident pages are the C and C++ libraries'
// that the hub maps too (RssFile about 3.5 of its 4 MiB), the same memory
// counted twice.
void RecordMemory(BenchContext& context, const Rig& rig) {
  const std::vector<pid_t> pids = rig.Pids();  // the hub, then its keeper
  context.report.Record(kManySection, "peak RSS (VmHWM), hub", "MiB", Target::AtMost(16), Side::Ours,
                        MiBOfKiB(ReadPeakRssKiB(pids.front())));
  context.report.Record(kManySection, "peak RSS (VmHWM), port keeper", "MiB", Target::None(), Side::Ours,
                        MiBOfKiB(ReadPeakRssKiB(pids.back())));
  context.report.Record(kManySection, "resident at the end, hub and port keeper, each page once", "MiB",
                        Target::AtMost(16), Side::Ours, MiBOfKiB(ReadResidentOnceKiB(pids)));
}

}  // namespace

void RunManyBridges(BenchContext& context) {
  // A check of the harness with socat on both sides would start 256 processes of it.
  if (context.settings.ours != RelayKind::Hub) return;
  Rig rig(context.settings.ours, context.tools, context.scratch, std::vector<BridgeSetup>(kManyBridges),
          RigOptions{false, std::nullopt, kReconnectMs});
  RecordIdle(context, rig, "5 s idle, all connected, ports unopened");
  rig.OpenPorts();
  RecordIdle(context, rig, "5 s idle, all connected, ports open");
  MeasureTransfer(context, Side::Ours, rig, Direction::ComToTcp, kManySection, false);
  MeasureTransfer(context, Side::Ours, rig, Direction::TcpToCom, kManySection, false);
  RunStorm(context, rig);
  RecordMemory(context, rig);
}

}  // namespace brisko::bench
