#include "Idle.h"

#include <thread>
#include <vector>

#include "Rig.h"

namespace brisko::bench {

namespace {

constexpr auto kIdleTime = std::chrono::seconds(5);
// Lets start-up work (publishing, first polls) finish before the window opens.
constexpr auto kSettle = std::chrono::milliseconds(300);

struct IdleCase {
  Side side;
  std::string name;
  std::unique_ptr<Rig> rig;
  ProcessStats before;
};

}  // namespace

void RunIdle(BenchContext& context) {
  std::vector<IdleCase> cases;
  for (const Side side : {Side::Ours, Side::Reference}) {
    cases.push_back(IdleCase{side, "5 s, 1 bridge connected, port open",
                             std::make_unique<Rig>(context.KindOf(side), context.tools, context.scratch,
                                                   std::vector<BridgeSetup>(1), RigOptions{}),
                             {}});
    cases.push_back(IdleCase{side, "5 s, 10 bridges connected, ports unopened",
                             std::make_unique<Rig>(context.KindOf(side), context.tools, context.scratch,
                                                   std::vector<BridgeSetup>(10), RigOptions{false, std::nullopt}),
                             {}});
  }
  std::this_thread::sleep_for(kSettle);
  for (auto& idle : cases) idle.before = idle.rig->Stats();
  std::this_thread::sleep_for(kIdleTime);
  for (auto& idle : cases) {
    const ProcessStats cost = idle.rig->Stats() - idle.before;
    idle.rig->CheckAlive();
    context.report.Record("idle", idle.name + ": CPU", "ms", Target::Below(1.0), idle.side,
                          static_cast<double>(cost.cpuNs) / 1e6);
    context.report.Record("idle", idle.name + ": context switches", "1", Target::Below(5.0), idle.side,
                          static_cast<double>(cost.switches()));
  }
}

}  // namespace brisko::bench
