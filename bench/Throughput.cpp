/*
 * Moves verified bytes through relays and turns the transfer's time and the relay's process
 * counters into report rows. RunThroughput builds a fresh rig and calls MeasureTransfer once for
 * each direction, then reads memory from the same rig. RunPtyFloor runs the same transfer with no
 * relay and leaves its rate in context.floor, from which MeasureTransfer forms a ratio. The floor
 * therefore has to run before the one-bridge transfers that are compared with it.
 */
#include "Throughput.h"

#include <vector>

#include "BulkTransfer.h"
#include "PtyPort.h"
#include "Rig.h"

namespace brisko::bench {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kTenBridges = 10;
// The share of the pseudo-terminal's own throughput that a relay must keep.
constexpr double kFloorShare = 0.9;

}  // namespace

// The channels are built from the descriptors that the rig's ends own, so the rig must outlive
// them. The name tells which bridge and direction a channel stands for, e.g. "bridge 3 TCP→COM".
std::vector<Channel> ChannelsOf(Rig& rig, Direction direction) {
  std::vector<Channel> channels;
  for (std::size_t i = 0; i < rig.ends().size(); ++i) {
    const BridgeEnds& end = rig.end(i);
    const std::string name = "bridge " + std::to_string(i) + " " + Label(direction);
    channels.push_back(direction == Direction::ComToTcp ? Channel{end.port.get(), end.tcp.get(), name}
                                                        : Channel{end.tcp.get(), end.port.get(), name});
  }
  return channels;
}

namespace {

void RunThroughput(BenchContext& context, Side side, std::size_t bridges, const std::string& section, bool judged,
                   Target rssTarget) {
  // One rig serves both directions, so the peak recorded below covers both transfers. A new rig
  // for each call keeps one side's or round's memory and counters out of the next.
  Rig rig(context.KindOf(side), context.tools, context.scratch, std::vector<BridgeSetup>(bridges), RigOptions{});
  MeasureTransfer(context, side, rig, Direction::ComToTcp, section, judged);
  MeasureTransfer(context, side, rig, Direction::TcpToCom, section, judged);
  context.report.Record(section, "peak RSS (VmHWM, summed over processes)", "MiB", Target::None(), side,
                        MiBOfKiB(rig.Stats().peakRssKiB));
  // The sum above counts the libraries that the processes share (the hub
  // and its keeper, or ten socats) in each of them.
  context.report.Record(section, "resident at the end, over processes, each page once", "MiB", rssTarget, side,
                        MiBOfKiB(ReadResidentOnceKiB(rig.Pids())));
}

}  // namespace

const char* Label(Direction direction) { return direction == Direction::ComToTcp ? "COM→TCP" : "TCP→COM"; }

void MeasureTransfer(BenchContext& context, Side side, Rig& rig, Direction direction, const std::string& section,
                     bool judged) {
  const auto channels = ChannelsOf(rig, direction);
  const ProcessStats before = rig.Stats();
  // The byte budget is split, not multiplied: with ten bridges each channel moves a tenth, and a
  // remainder of the division is dropped. The rates below therefore divide by moved.bytes, not by
  // the setting.
  const TransferResult moved = MoveAndVerify(channels, context.settings.bytes / channels.size());
  // Taking the difference leaves out the cost of starting the relay and of an earlier transfer on
  // the same rig.
  const ProcessStats cost = rig.Stats() - before;
  rig.CheckAlive();
  const double mib = static_cast<double>(moved.bytes) / kMiB;
  const std::string label = Label(direction);
  Report& report = context.report;
  report.Record(section, label + " throughput", "MiB/s", judged ? Target::RatioAtLeast(1.0) : Target::None(), side,
                moved.MiBPerSecond());
  // Nanoseconds to milliseconds, then per MiB: 512,000,000 ns spent on 256 MiB is 512 ms, or 2 ms
  // per MiB.
  report.Record(section, label + " CPU per MiB", "ms", judged ? Target::RatioAtMost(0.6) : Target::None(), side,
                static_cast<double>(cost.cpuNs) / 1e6 / mib);
  report.Record(section, label + " context switches per MiB", "1", judged ? Target::RatioAtMost(1.0) : Target::None(),
                side, static_cast<double>(cost.switches()) / mib);
  // Preemptions by other work on the machine, not waits of the relay's own.
  report.Record(section, label + " … of which involuntary", "1", Target::None(), side,
                static_cast<double>(cost.involuntarySwitches) / mib);
  // Against the pseudo-terminal alone, measured in the same round.
  const auto floor = context.floor.at(static_cast<std::size_t>(direction));
  // The floor entry is empty when RunPtyFloor has not stored one, and the ratio row is then left
  // out. With a floor of 1000 MiB/s, a relay at 900 MiB/s gives 0.9 and just meets the target.
  if (judged && floor) {
    report.Record(section, label + " throughput ÷ pty floor of the round", "×", Target::AtLeast(kFloorShare), side,
                  moved.MiBPerSecond() / *floor);
  }
}

void RunOneBridgeThroughput(BenchContext& context, Side side) {
  RunThroughput(context, side, 1, "1 bridge", true, Target::None());
}

// Only the resident memory has a target here, at most 8 MiB; the transfer rows are recorded
// without one.
void RunTenBridgeThroughput(BenchContext& context, Side side) {
  RunThroughput(context, side, kTenBridges, "10 bridges at once", false, Target::AtMost(8.0));
}

void RunPtyFloor(BenchContext& context) {
  for (const Direction direction : {Direction::ComToTcp, Direction::TcpToCom}) {
    PtyPair pty = OpenPtyPair();
    // The serial program writes to the slave and the relay reads the master
    // (COM->TCP), or the other way round.
    const Channel channel = direction == Direction::ComToTcp
                                ? Channel{pty.slave.get(), pty.master.get(), "pty slave→master"}
                                : Channel{pty.master.get(), pty.slave.get(), "pty master→slave"};
    const TransferResult moved = MoveAndVerify(std::span(&channel, 1), context.settings.bytes);
    // Replaced at each call, so the later ratios use the floor of the same round and load state.
    context.floor.at(static_cast<std::size_t>(direction)) = moved.MiBPerSecond();
    context.report.Record("pty alone, in-process (floor, in ref)", std::string(Label(direction)) + " throughput",
                          "MiB/s", Target::None(), Side::Reference, moved.MiBPerSecond());
  }
}

}  // namespace brisko::bench
