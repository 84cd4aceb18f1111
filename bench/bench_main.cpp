// The performance benchmark: our hub against the relay a user would use
// instead (socat) and against the limit (a minimal relay of our own),
// interleaved, with the noise of an A/A run beside the figures, each relay
// figure also taken with the machine loaded on purpose; plus packet forming,
// pacing and start-up figures. Prints one Markdown table. Never run by the
// tests.

#include <sys/resource.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "BenchOptions.h"
#include "BriskoStart.h"
#include "ChildProcess.h"
#include "CpuHogs.h"
#include "DriverTools.h"
#include "Idle.h"
#include "LimitTargets.h"
#include "ManyBridges.h"
#include "Pacing.h"
#include "RoundTrip.h"
#include "Startup.h"
#include "Throughput.h"

namespace brisko::bench {

// An empty list selects every section. Otherwise items are split at commas and compared whole,
// blanks included: "rtt,idle" selects those two and nothing else.
bool BenchContext::Wants(const std::string& section) const {
  if (settings.only.empty()) return true;
  std::stringstream list(settings.only);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == section) return true;
  }
  return false;
}

namespace {

// Runs one piece; a failure is recorded and the run goes on with the rest.
void Guarded(BenchContext& context, const std::string& what, const std::function<void()>& piece) {
  // Rows that the piece recorded before it threw are not taken back here. The failure goes both to
  // the report and, at once, to stderr, since the report is printed only at the end of the run.
  try {
    piece();
  } catch (const std::exception& error) {
    context.report.Failure(what + ": " + error.what());
    std::cerr << "FAILED " << what << ": " << error.what() << std::endl;
  }
}

// The repeated reference needs a label of its own, or its messages could not be told from those of
// the first socat run.
const char* SideName(const BenchContext& context, Side side) {
  return side == Side::ReferenceAgain ? "socat (A/A)" : RelayName(context.KindOf(side));
}

// The sides in a different order each round, so no side always goes first.
std::vector<Side> SidesOfRound(int round) {
  std::vector<Side> sides{Side::Ours, Side::Reference, Side::ReferenceAgain, Side::Limit};
  // Rotates by the round number modulo four: round 0 starts with Ours, round 1 with Reference and
  // puts Ours last, and round 4 is like round 0 again.
  std::rotate(sides.begin(), sides.begin() + round % static_cast<int>(sides.size()), sides.end());
  return sides;
}

// The machine states of a round, alternating which goes first.
std::vector<Load> LoadsOfRound(const BenchContext& context, int round) {
  // This is a copy, so reversing it in odd rounds leaves the order in the settings as it was.
  std::vector<Load> loads = context.settings.loads;
  if (round % 2 == 1) std::reverse(loads.begin(), loads.end());
  return loads;
}

// The floor comes first because the one-bridge throughput is divided by it. Each piece then runs
// for all the sides before the next piece starts, which keeps the figures to be compared close
// together in time. `load` is only a suffix for failure messages; the report learns the state
// through SetLoad.
void RunRelayPieces(BenchContext& context, int round, const char* load) {
  const auto pieces = std::to_array<std::pair<const char*, void (*)(BenchContext&, Side)>>(
      {{"throughput", RunOneBridgeThroughput}, {"rtt", RunRoundTrips}, {"ten", RunTenBridgeThroughput}});
  if (context.Wants("floor")) Guarded(context, std::string("pty floor") + load, [&] { RunPtyFloor(context); });
  for (const auto& piece : pieces) {
    if (!context.Wants(piece.first)) continue;
    for (const Side side : SidesOfRound(round)) {
      Guarded(context, std::string(piece.first) + " " + SideName(context, side) + load,
              [&] { piece.second(context, side); });
    }
  }
}

void RunRelayRounds(BenchContext& context) {
  // Without this check, a run of other sections only would still go through the rounds and start
  // the CPU hogs for nothing.
  if (!context.Wants("floor") && !context.Wants("throughput") && !context.Wants("rtt") && !context.Wants("ten")) return;
  for (int round = 0; round < context.settings.rounds; ++round) {
    std::cerr << "round " << round + 1 << " of " << context.settings.rounds << std::endl;
    for (const Load load : LoadsOfRound(context, round)) {
      // Lives for one pass of the loop, so the hogs of a loaded state are gone before the next
      // state is measured.
      std::optional<CpuHogs> hogs;
      if (load == Load::Loaded) hogs.emplace(context.settings.benchDir / "brisko-bench-hog", AllowedCpus());
      context.report.SetLoad(load);
      RunRelayPieces(context, round, load == Load::Loaded ? ", loaded" : "");
    }
    // The sections after the rounds run without hogs, and their rows must not be filed as loaded.
    context.report.SetLoad(Load::Quiet);
  }
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  std::string five;
  std::string fifteen;
  // The first three fields are the averages over 1, 5 and 15 minutes. If the file cannot be read,
  // the strings stay empty.
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string FirstLineWith(const char* file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The value starts two characters after the colon, past the blank: "model name : X" gives "X".
    // A file that cannot be opened or lacks the key gives "?".
    if (line.starts_with(key)) return line.substr(line.find(':') + 2);
  }
  return "?";
}

// Has to be called before the first measurement, because the load average it prints is meant as
// the one at the start.
void PrintMachine(std::ostream& out, const BenchContext& context) {
  utsname system{};
  ::uname(&system);
  std::array<char, 64> date{};
  const std::time_t now = std::time(nullptr);
  std::strftime(date.data(), date.size(), "%Y-%m-%d %H:%M %Z", std::localtime(&now));
  out << "Machine: " << AllowedCpus().size() << " CPUs, " << FirstLineWith("/proc/cpuinfo", "model name") << ", Linux "
      << system.release << "; " << date.data() << "; load average at start " << LoadAverage() << "\n"
      << "Ours: " << RelayName(context.settings.ours) << " on " << PortDeviceWord(context.settings.hubPorts)
      << " ports; ref: socat PTY,link=…,raw,echo=0 TCP:127.0.0.1:PORT; "
      << "limit: the minimal relay (two threads, blocking reads and writes of up to 64 KiB, TCP_NODELAY). "
      << "Every relayed bridge has emulation off and both delays 0 (it relays as socat does), "
      << "connects at start. " << context.settings.rounds
      << " interleaved rounds (ours, socat, socat again for A/A, the limit), "
      << context.settings.bytes / (1024ULL * 1024) << " MiB per throughput run, every byte checked; medians shown. "
      << (std::ranges::find(context.settings.loads, Load::Loaded) == context.settings.loads.end()
              ? ""
              : "Rows marked \"loaded\" ran in the same rounds with a CPU hog on each CPU, started and ended by the "
                "benchmark. ")
      << "RTT: relay on CPU " << (context.relayCpu ? std::to_string(*context.relayCpu) : "any") << ", benchmark on CPU "
      << (context.benchCpu ? std::to_string(*context.benchCpu) : "any") << ". "
      << "A throughput ratio within ±30 % of 1 says nothing alone here; compare CPU and switches per MiB.\n\n";
}

// 256 bridges against our one bridge of the same run: the aggregate rate
// must not fall, nor the CPU per MiB grow much.
void AddManyBridgeRatios(BenchContext& context) {
  Report& report = context.report;
  for (const char* direction : {"COM→TCP", "TCP→COM"}) {
    // MedianOf looks rows up by text, so these names must stay equal to those that MeasureTransfer
    // builds from Label; a changed label would make the ratios vanish without an error.
    const std::string rate = std::string(direction) + " throughput";
    const std::string cpu = std::string(direction) + " CPU per MiB";
    const auto oneRate = report.MedianOf("1 bridge", rate, Side::Ours);
    const auto manyRate = report.MedianOf(kManySection, rate, Side::Ours);
    const auto oneCpu = report.MedianOf("1 bridge", cpu, Side::Ours);
    const auto manyCpu = report.MedianOf(kManySection, cpu, Side::Ours);
    // A ratio needs both medians, so a run limited to one of the two sections adds none. With 400
    // MiB/s for one bridge and 440 for the many, it is 1.1 and meets the target of 1.0.
    if (oneRate && manyRate && *oneRate > 0) {
      report.Record(kManySection, rate + " ÷ one bridge's", "×", Target::AtLeast(1.0), Side::Ours,
                    *manyRate / *oneRate);
    }
    if (oneCpu && manyCpu && *oneCpu > 0) {
      report.Record(kManySection, cpu + " ÷ one bridge's", "×", Target::AtMost(1.2), Side::Ours, *manyCpu / *oneCpu);
    }
  }
}

// Adds plain notes without targets, for each side except the A/A repeat. A side and direction
// lacking any of the four medians is passed over, as when only one of the two sections ran. CPU of
// 2 ms per MiB for one bridge and 2.5 for ten reads as 1.25×.
void AddDerivedNotes(BenchContext& context) {
  Report& report = context.report;
  for (const Side side : {Side::Ours, Side::Reference, Side::Limit}) {
    for (const char* direction : {"COM→TCP", "TCP→COM"}) {
      const auto one = report.MedianOf("1 bridge", std::string(direction) + " CPU per MiB", side);
      const auto ten = report.MedianOf("10 bridges at once", std::string(direction) + " CPU per MiB", side);
      const auto oneRate = report.MedianOf("1 bridge", std::string(direction) + " throughput", side);
      const auto tenRate = report.MedianOf("10 bridges at once", std::string(direction) + " throughput", side);
      if (!one || !ten || !oneRate || !tenRate) continue;
      std::ostringstream line;
      line.precision(2);
      line << std::fixed << SideName(context, side) << ", ten bridges vs one, " << direction
           << ": aggregate throughput " << *tenRate / *oneRate << "×, CPU per MiB " << *ten / *one << "×";
      report.Note(line.str());
    }
  }
}

// Runs the selected sections in a fixed order, then derives ratios and notes from their medians,
// and prints the report last. Sections run under Guarded, so a std::exception in one does not stop
// the others. Bad options throw out of here before anything is printed.
int Run(const std::vector<std::string>& args) {
  BenchSettings defaults;
  defaults.binDir = BRISKO_BENCH_BIN_DIR;
  defaults.benchDir = ExecutableDir();
  BenchContext context{ParseBenchOptions(args, defaults), {}, {}, {}, {}, {}, {}};
  const auto driver = context.settings.binDir / std::string(kDriverFolderName);
  context.tools = RelayTools{driver / std::string(kHubToolName), driver / std::string(kPortPairToolName),
                             context.settings.benchDir / "brisko-bench-minimal-relay", context.settings.hubPorts};
  // Separate CPUs keep the benchmark and the relay from competing for one. With a single allowed
  // CPU both settings stay empty, and the machine description says "any".
  if (const auto cpus = AllowedCpus(); cpus.size() >= 2) {
    context.benchCpu = cpus[0];
    context.relayCpu = cpus[1];
  }
  PrintMachine(std::cout, context);
  // The measurements take long; flushing shows the description now, even when stdout is a file or
  // a pipe.
  std::cout.flush();
  RunRelayRounds(context);
  if (context.Wants("idle")) {
    for (int round = 0; round < context.settings.idleRounds; ++round) {
      std::cerr << "idle round " << round + 1 << " of " << context.settings.idleRounds << std::endl;
      Guarded(context, "idle", [&] { RunIdle(context); });
    }
  }
  if (context.Wants("many")) {
    // Shares the round count of the idle section, not that of the relay rounds.
    for (int round = 0; round < context.settings.idleRounds; ++round) {
      std::cerr << "256-bridge round " << round + 1 << " of " << context.settings.idleRounds << std::endl;
      Guarded(context, "256 bridges", [&] { RunManyBridges(context); });
    }
  }
  if (context.Wants("forming")) {
    // Three rounds whatever the settings say; the emulation section does the same.
    for (int round = 0; round < 3; ++round) Guarded(context, "packet forming", [&] { RunPacketForming(context); });
  }
  if (context.Wants("emulation")) {
    for (int round = 0; round < 3; ++round) Guarded(context, "emulation", [&] { RunEmulation(context); });
  }
  if (context.Wants("startup")) Guarded(context, "start-up", [&] { RunStartup(context); });
  // Guarded apart from the step above, so either start-up figure can fail without losing the
  // other.
  if (context.Wants("startup")) Guarded(context, "brisko start", [&] { RunBriskoStart(context); });
  // The derived rows rest on medians over all the rounds, so they can be added only after the last
  // section and must be in before Print.
  AddManyBridgeRatios(context);
  AddLimitTargets(context.report);
  AddDerivedNotes(context);
  context.report.Note("load average at the end: " + LoadAverage() + " (other work on the machine shows as noise)");
  context.report.Print(std::cout);
  return context.report.Failed() ? 1 : 0;
}

}  // namespace

}  // namespace brisko::bench

// Exits with 0 after a clean run or the help text, 1 when the report has failed or the run threw,
// and 2 for bad options.
int main(int argc, char* argv[]) {
  // A relay that goes away mid-write must fail the scenario, not kill the run.
  std::signal(SIGPIPE, SIG_IGN);
  // 256 bridges take three descriptors each on our side.
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // A process may raise its soft limit up to the hard one without privileges. 256 bridges need
    // 768 descriptors, on top of those the benchmark has open anyway.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Answered here only when it is the sole argument; in any other combination it goes to the
  // option parser.
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << brisko::bench::kBenchUsage;
    return 0;
  }
  try {
    return brisko::bench::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    // This handler must stay ahead of the next one: std::invalid_argument derives from
    // std::exception, which would otherwise catch it and lose the usage text and status 2.
    std::cerr << "brisko-bench: " << error.what() << "\n" << brisko::bench::kBenchUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "brisko-bench: " << error.what() << "\n";
    return 1;
  }
}
