/*
 * Measures start-up under a virtual X server: how long the launcher takes to start its hub and to
 * end, and how long a window takes to be mapped and painted. The launcher runs from a staged
 * folder where a stamp tool takes the hub's place and leaves the time of its start in a file. The
 * manager's window is timed against an empty Qt window. Both parts share one display and discard
 * their warm-up runs.
 */
#include "Startup.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"
#include "PaintWatcher.h"
#include "XServer.h"

namespace brisko::bench {

namespace {

namespace fs = std::filesystem;

// The launcher's error texts spell out these 20 s, so they have to change along with it.
constexpr auto kProgramLimit = std::chrono::seconds(20);
constexpr int kWarmUpRuns = 1;  // the first Qt start builds caches

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void RequireProgram(const fs::path& program) {
  if (!fs::exists(program)) throw std::runtime_error(program.string() + " is not built");
}

// The launcher staged with a stored command and the stamp tool as its hub.
struct StagedLauncher {
  fs::path launcher;
  fs::path stamp;
  ChildOptions options;
};

StagedLauncher StageLauncher(BenchContext& context, const std::string& display) {
  const fs::path folder = context.scratch.NewSubfolder("launcher");
  const fs::path app = folder / "app";
  fs::create_directories(app / "driver");
  RequireProgram(context.settings.binDir / "Launcher");
  // Copies, not links: the launcher finds its driver folder from its real path.
  fs::copy_file(context.settings.binDir / "Launcher", app / "Launcher");
  // The stamp tool writes hub-started beside its real executable, so it has to be a copy too:
  // through a symbolic link the stamp would land in the bench folder.
  fs::copy_file(context.settings.benchDir / "brisko-bench-stamp", app / "driver" / "brisko-hub");
  StagedLauncher staged{app / "Launcher", app / "driver" / "hub-started", {}};
  staged.options.environment = QtEnvironment(folder, display);
  fs::create_directories(folder / "config" / "Halvern");
  std::ofstream(folder / "config" / "Halvern" / "Brisko Manager.conf") << "[General]\ncommand=\" --bench\"\n";
  staged.options.logFile = (folder / "launcher.log").string();
  return staged;
}

// One launcher run: milliseconds from its exec to the hub's start, and to its own end.
std::pair<double, double> TimeLauncher(const StagedLauncher& staged) {
  // A stamp left by the run before would end the first wait at once and pass for this run's hub
  // start.
  fs::remove(staged.stamp);
  const auto start = Clock::now();
  ChildProcess launcher({staged.launcher.string()}, staged.options);
  const auto deadline = start + kProgramLimit;
  // The stamp is renamed into place, so once it exists it is whole. The hub's start is read from
  // its content, so the naps do not blur that figure, while the launcher's own end is only as fine
  // as a nap.
  while (!fs::exists(staged.stamp)) {
    if (Clock::now() > deadline) throw std::runtime_error("the launcher started no hub within 20 s");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  long long stampNs = 0;
  std::ifstream(staged.stamp) >> stampNs;
  while (!launcher.Ended()) {
    if (Clock::now() > deadline) throw std::runtime_error("the launcher did not end within 20 s");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto ended = Clock::now();
  // The stamp counts nanoseconds of CLOCK_MONOTONIC, so this conversion holds only while Clock
  // ticks in nanoseconds from that same origin, as steady_clock does on Linux.
  const Clock::time_point hubStart{std::chrono::nanoseconds(stampNs)};
  return {MillisecondsBetween(start, hubStart), MillisecondsBetween(start, ended)};
}

void RunLauncher(BenchContext& context, const std::string& display) {
  const StagedLauncher staged = StageLauncher(context, display);
  // 3 rounds give 10 recorded runs and 8 rounds give 16; the warm-up run comes on top.
  const int runs = std::max(10, 2 * context.settings.rounds);
  for (int run = 0; run < kWarmUpRuns + runs; ++run) {
    const auto [hubCreated, ended] = TimeLauncher(staged);
    if (run < kWarmUpRuns) continue;
    context.report.Record("start-up", "Launcher: exec → hub process created", "ms", Target::AtMost(20), Side::Ours,
                          hubCreated);
    context.report.Record("start-up", "Launcher: exec → its own end", "ms", Target::None(), Side::Ours, ended);
  }
}

FirstPaint TimeWindow(const fs::path& program, const ChildOptions& options, const std::string& display,
                      Clock::time_point& start) {
  // Made before the clock is read, so that setting up the watcher is not timed and it is there
  // before the child can show a window.
  PaintWatcher watcher(display);
  start = Clock::now();
  ChildProcess child({program.string()}, options);
  return watcher.WaitForFirstPaint(start + kProgramLimit);
}

void RunWindows(BenchContext& context, const std::string& display) {
  const fs::path manager = context.settings.binDir / "BriskoManager";
  const fs::path empty = context.settings.benchDir / "brisko-bench-empty-window";
  RequireProgram(manager);
  RequireProgram(empty);
  ChildOptions options;
  options.environment = QtEnvironment(context.scratch.NewSubfolder("windows"), display);
  // The reference runs before and after ours in each round, so a drift of the machine shows as a
  // difference between the two reference figures. The pointers refer to the locals above, which
  // must outlive the array.
  const std::array<std::pair<Side, const fs::path*>, 3> order{
      {{Side::Reference, &empty}, {Side::Ours, &manager}, {Side::ReferenceAgain, &empty}}};
  for (int round = 0; round < kWarmUpRuns + context.settings.rounds; ++round) {
    for (const auto& [side, program] : order) {
      Clock::time_point start;
      const FirstPaint shown = TimeWindow(*program, options, display, start);
      if (round < kWarmUpRuns) continue;
      context.report.Record("start-up", "window mapped: BriskoManager (ref: empty Qt window)", "ms", Target::None(),
                            side, MillisecondsBetween(start, shown.mapped));
      context.report.Record("start-up", "first painted window: BriskoManager (ref: empty Qt window)", "ms",
                            Target::RatioAtMost(1.5), side, MillisecondsBetween(start, shown.painted));
    }
  }
}

}  // namespace

void RunStartup(BenchContext& context) {
  const XServer x((context.scratch.path() / "xvfb.log").string());
  context.report.Note("start-up figures under Xvfb " + x.display() +
                      "; first paint = first non-black pixel in the window's middle row after it was mapped");
  RunLauncher(context, x.display());
  RunWindows(context, x.display());
}

}  // namespace brisko::bench
