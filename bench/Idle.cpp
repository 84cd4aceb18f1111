#include "Idle.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "HubRelay.h"
#include "Rig.h"
#include "XServer.h"

namespace brisko::bench {

namespace {

namespace fs = std::filesystem;

constexpr auto kIdleTime = std::chrono::seconds(5);
// Lets start-up work (publishing, first polls) finish before the window opens.
constexpr auto kSettle = std::chrono::milliseconds(300);
// A Qt program has more to finish after it shows its state: its first
// paints, the dialogs it makes once it is on screen.
constexpr auto kManagerSettle = std::chrono::seconds(1);
constexpr auto kManagerLimit = std::chrono::seconds(20);

struct IdleCase {
  Side side;
  std::string name;
  std::unique_ptr<Rig> rig;
  ProcessStats before;
  std::optional<ChildProcess> manager{};  // counted with the relay when there is one

  ProcessStats Stats() const {
    std::vector<pid_t> pids = rig->Pids();
    if (manager) pids.push_back(manager->pid());
    return ReadProcessStats(pids);
  }
};

// The manager's store holding the rig's bridges, on ports of kind `device`,
// in the slots that the manager gives them, as if it had added them itself.
void StoreBridges(const Rig& rig, PortDevice device) {
  const fs::path folder = rig.folder() / "config" / "Halvern";
  fs::create_directories(folder);
  std::ofstream store(folder / "Brisko Manager.conf");
  store << "[Bridges]\n";
  for (std::size_t i = 0; i < rig.bridges().size(); ++i) {
    const TBridgeRec record = RecordOf(rig.bridges()[i], i, rig.PortPath(i).filename().string(), device);
    const std::string slot = std::to_string(static_cast<int>(i) + kFirstBridgeSlot) + "\\";
    store << slot << "Index=" << int{record.Index} << '\n'
          << slot << "COM=" << record.COM.str() << '\n'
          << slot << "Baud=" << record.Baud << '\n'
          << slot << "Emulate=" << (record.Emulate ? 1 : 0) << '\n'
          << slot << "Connect=" << int{record.Connect} << '\n'
          << slot << "IP=" << record.IP.str() << '\n'
          << slot << "Port=" << record.Port << '\n'
          << slot << "Delay=" << record.Delay << '\n'
          << slot << "TXDelay=" << record.TXDelay << '\n'
          << slot << "RXDelay=" << record.RXDelay << '\n'
          << slot << "Device=" << PortDeviceWord(record.Device) << '\n';
  }
  if (!store.flush()) throw std::runtime_error("cannot write the manager's store in " + folder.string());
}

// Whether `follower` holds a pidfd on `followed`: how the manager follows
// the hub that it found serving its ports folder.
bool HoldsPidfdOn(pid_t follower, pid_t followed) {
  const fs::path proc = "/proc/" + std::to_string(follower);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(proc / "fd", error)) {
    if (fs::read_symlink(entry.path(), error) != "anon_inode:[pidfd]") continue;
    std::ifstream info(proc / "fdinfo" / entry.path().filename());
    for (std::string line; std::getline(info, line);) {
      if (line == "Pid:\t" + std::to_string(followed)) return true;
    }
  }
  return false;
}

// The manager on the rig's folders and bridges: it finds the rig's hub
// serving and follows it, without starting anything.
ChildProcess StartManager(const fs::path& program, const Rig& rig, const std::string& display, PortDevice device) {
  StoreBridges(rig, device);
  ChildOptions options;
  options.environment = QtEnvironment(rig.folder(), display);
  options.logFile = (rig.folder() / "manager.log").string();
  ChildProcess manager({program.string()}, options);
  const pid_t hub = rig.Pids().front();
  const auto deadline = Clock::now() + kManagerLimit;
  while (!HoldsPidfdOn(manager.pid(), hub)) {
    rig.CheckAlive();
    if (manager.Ended()) throw std::runtime_error("the manager ended: " + LogTail(options.logFile));
    if (Clock::now() > deadline) throw std::runtime_error("the manager did not follow the hub within 20 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(kManagerSettle);
  return manager;
}

// The Xvfb for the manager's row, or a note saying why there is no such row.
std::optional<XServer> StartXServer(BenchContext& context) {
  // The harness checked against itself has no manager to count.
  if (context.settings.ours != RelayKind::Hub) return std::nullopt;
  try {
    return std::make_optional<XServer>((context.scratch.path() / "xvfb-idle.log").string());
  } catch (const std::exception& error) {
    context.report.Note(std::string("idle with the manager open: skipped, ") + error.what());
    return std::nullopt;
  }
}

// The row for our hub with the manager open on it, when there is an X
// server and a manager built; a note says why there is none.
std::optional<IdleCase> ManagerCase(BenchContext& context, const std::optional<XServer>& x) {
  const fs::path program = context.settings.binDir / "BriskoManager";
  if (!x) return std::nullopt;
  if (!fs::exists(program)) {
    context.report.Note("idle with the manager open: skipped, " + program.string() + " is not built");
    return std::nullopt;
  }
  IdleCase idle{
      Side::Ours,
      "5 s, 1 bridge connected, port open, manager open",
      std::make_unique<Rig>(RelayKind::Hub, context.tools, context.scratch, std::vector<BridgeSetup>(1), RigOptions{}),
      {}};
  idle.manager.emplace(StartManager(program, *idle.rig, x->display(), context.tools.hubPorts));
  return idle;
}

}  // namespace

void RunIdle(BenchContext& context) {
  // First, so that it outlives the manager.
  const std::optional<XServer> x = StartXServer(context);
  std::vector<IdleCase> cases;
  for (const Side side : {Side::Ours, Side::Reference}) {
    cases.push_back(IdleCase{side,
                             "5 s, 1 bridge connected, port open",
                             std::make_unique<Rig>(context.KindOf(side), context.tools, context.scratch,
                                                   std::vector<BridgeSetup>(1), RigOptions{}),
                             {}});
    cases.push_back(IdleCase{side,
                             "5 s, 10 bridges connected, ports unopened",
                             std::make_unique<Rig>(context.KindOf(side), context.tools, context.scratch,
                                                   std::vector<BridgeSetup>(10), RigOptions{false, std::nullopt}),
                             {}});
  }
  if (auto idle = ManagerCase(context, x)) cases.push_back(std::move(*idle));
  // The standard relay's port ends with it: only ours has this row.
  if (context.settings.ours == RelayKind::Hub) {
    cases.push_back(IdleCase{Side::Ours,
                             "5 s, 1 bridge, port open, hub stopped (its keeper holds the port)",
                             std::make_unique<Rig>(RelayKind::Hub, context.tools, context.scratch,
                                                   std::vector<BridgeSetup>(1), RigOptions{}),
                             {}});
    cases.back().rig->EndHub();
  }
  std::this_thread::sleep_for(kSettle);
  for (auto& idle : cases) idle.before = idle.Stats();
  std::this_thread::sleep_for(kIdleTime);
  for (auto& idle : cases) {
    const ProcessStats cost = idle.Stats() - idle.before;
    idle.rig->CheckAlive();
    if (idle.manager && idle.manager->Ended()) throw std::runtime_error("the manager ended while idle");
    context.report.Record("idle", idle.name + ": CPU", "ms", Target::Below(1.0), idle.side,
                          static_cast<double>(cost.cpuNs) / 1e6);
    context.report.Record("idle", idle.name + ": context switches", "1", Target::Below(5.0), idle.side,
                          static_cast<double>(cost.switches()));
  }
}

}  // namespace brisko::bench
