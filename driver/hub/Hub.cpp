/*
 * Runs the bridges on one event loop and changes them while they run. Setup must come first, since
 * it stores the keeper that bridges borrow their ports from. A control request is answered at once
 * or starts a change: Apply plans it and retires bridges, and Finish, in a later turn of the loop,
 * makes the new ones and replies. Between the two, pending_ holds the change and further requests
 * queue in waiting_.
 */
#include "Hub.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <csignal>
#include <cstring>
#include <exception>
#include <string>

#include "BridgeStatus.h"
#include "HolderScan.h"
#include "HubApply.h"
#include "HubArguments.h"
#include "PairStore.h"
#include "PrintableText.h"

namespace brisko::hub {

namespace {

HubReport Refused(const std::string& why) {
  HubReport report;
  report.refusal = Printable(why);
  return report;
}

// Best effort: if either call fails, the limit stays as it was and the hub goes on with it.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// How often this thread has lost its CPU while it could run (a yield that
// let another task run counts too).
long InvoluntarySwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

}  // namespace

Hub::Hub(HubLog& log, BridgePlaces places)
    : log_(log),
      places_(std::move(places)),
      signals_(io_, SIGTERM, SIGINT),
      watch_(io_),
      bridges_(log, [this](const BridgeRecipe& recipe) { return MakeBridge(recipe); }) {
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
}

Hub::~Hub() = default;

HubSetup Hub::Setup(const HubConfig& config, const std::vector<pairs::PortPair>& pairs,
                    ports::KeeperConnection& keeper) {
  keeper_ = &keeper;
  // The bridges are made here but not started; Run starts them.
  return bridges_.Carry(bridges_.PlanFor(config, pairs)).setup;
}

// A retired bridge's port that no bridge relays now goes back to the keeper,
// which drops what a program writes there from now on.
void Hub::GiveBackUnused(const std::vector<std::string>& portNames) {
  // This has to run after the new set is made: a port whose old bridge was retired but whose name
  // a successor has taken up is found in the set and stays lent.
  for (const auto& name : portNames) {
    if (std::ranges::none_of(bridges_.bridges(), [&name](const auto& bridge) { return bridge->portName() == name; }))
      keeper_->GiveBack(name);
  }
}

std::unique_ptr<Bridge> Hub::MakeBridge(const BridgeRecipe& recipe) {
  const std::string& portName = recipe.pair.portName;
  try {
    // A negative baud is passed on as 0, since the cast alone would turn -1 into 4294967295.
    return std::make_unique<Bridge>(io_, log_, watch_, window_, recipe.config, recipe.pair, recipe.reconnect, places_,
                                    keeper_->Take(portName, static_cast<unsigned>(std::max(recipe.config.baud, 0))));
  } catch (const std::exception&) {
    // The keeper relays nothing of a port that it lent: it is to drop the
    // program's bytes again.
    keeper_->GiveBack(portName);
    throw;
  }
}

void Hub::Listen() {
  // Each socket has its own try, so a failure to bind one still leaves the other in use.
  try {
    status_.emplace(io_, places_.portsFolder + "/" + StatusServer::kSocketName, [this] { return PrepareStatus(); });
  } catch (const std::exception& error) {
    log_.Write(std::string(error.what()) + "; the bridges run without a status");
  }
  try {
    control_.emplace(
        io_, places_.portsFolder + "/" + std::string(kControlSocketName),
        [this](const std::string& request, ControlServer::Reply reply) { Control(request, std::move(reply)); });
  } catch (const std::exception& error) {
    log_.Write(std::string(error.what()) + "; the bridges cannot be changed while they run");
  }
}

void Hub::Run() {
  signals_.async_wait([this](const std::error_code& error, int signalNumber) {
    // An error means that the wait was cancelled, not that a signal came.
    if (!error) Shutdown(signalNumber);
  });
  for (const auto& bridge : bridges_.bridges()) bridge->Start();
  watch_.Start();
  using Clock = PollWindow::Clock;
  // Each turn either polls without blocking or sleeps in run_one until a handler has run. Both
  // branches report back to the window, which decides on the next turn. The loop ends when
  // Shutdown stops the io_context.
  while (!io_.stopped()) {
    const auto asked = Clock::now();
    if (window_.ShouldPoll(asked)) {
      const long switchesBefore = InvoluntarySwitches();
      const std::size_t handled = io_.poll();
      // The kernel worker that brings the next bytes of a pty may be
      // waiting for this CPU: let it run.
      if (handled == 0) ::sched_yield();
      // The clock is read after the yield, so time given to another task is part of `took`.
      const auto polled = Clock::now();
      const auto took = polled - asked;
      // The second count of switches is asked for only if the poll's result and length leave a
      // lost CPU possible, which saves a system call on the other turns.
      const bool switchedOut = PollWindow::MayHaveLostTheCpu(handled, took) && InvoluntarySwitches() != switchesBefore;
      window_.Polled(handled, polled, took, switchedOut);
      continue;
    }
    const auto before = Clock::now();
    io_.run_one();
    window_.Slept(Clock::now() - before);
  }
}

void Hub::Shutdown(int signalNumber) {
  log_.Write(std::string("stopping on SIG") + ::sigabbrev_np(signalNumber));
  watch_.Stop();
  status_.reset();
  control_.reset();
  for (const auto& bridge : bridges_.bridges()) bridge->Stop();
  // Between Apply and Finish, bridges that the change keeps are reached through the steps of the
  // pending plan, so they are stopped from there. A step without such a bridge has a null `kept`.
  if (pending_) {
    for (const auto& step : pending_->plan.steps) {
      if (step.kept) step.kept->Stop();
    }
  }
  // Whatever the bridges still had under way ends here; their handlers are
  // dropped with the loop, never run against a bridge that is gone.
  io_.stop();
}

// Copies what it needs from the bridges now and returns a closure that owns those copies. The scan
// for holders and the JSON text are therefore made without touching a bridge, which may have
// changed or gone by then. The closure fills in its own document, hence `mutable`.
StatusServer::MakeDocument Hub::PrepareStatus() {
  StatusDocument document;
  document.hub = HubSummary{::getpid(), StatusTimeOf(started_)};
  std::vector<std::string> slaves;
  for (const auto& bridge : bridges_.bridges()) {
    slaves.push_back(bridge->devicePath());
    document.bridges.push_back(bridge->Status());
  }
  document.leftOut = bridges_.leftOut();
  return [document = std::move(document), slaves = std::move(slaves)]() mutable {
    auto holders = FindHolders(slaves);
    for (BridgeStatus& bridge : document.bridges) bridge.holders = std::move(holders[bridge.device]);
    return ToJson(document);
  };
}

void Hub::Control(const std::string& request, ControlServer::Reply reply) {
  // Even a question about the running arguments waits here, so its answer is about the arguments
  // in force after the change, not those being replaced.
  if (pending_) {
    waiting_.emplace_back(request, std::move(reply));
    return;
  }
  const std::optional<ControlRequest> asked = ParseControlRequest(request);
  if (!asked) {
    reply(FormatHubReport(Refused("the request is none that the hub knows")));
    return;
  }
  std::vector<std::string> args = HubArgumentsOf(asked->params);
  if (asked->verb == ControlVerb::Runs) {
    // The vectors must match element by element and in order to count as the same.
    reply(std::string(args == args_ ? kRunsSame : kRunsOther));
    return;
  }
  Apply(std::move(args), std::move(reply));
}

// Whatever can lead to a refusal is checked before Retire, the first step that touches the running
// bridges. The pairs are loaded afresh from their file, so a pair added since the start can be
// used by the new parameters.
void Hub::Apply(std::vector<std::string> args, ControlServer::Reply reply) {
  const auto refuse = [&](const std::string& why, std::vector<LeftOutBridge> leftOut = {}) {
    log_.Write("change refused: " + why + "; the bridges run as they were");
    HubReport report = Refused(why);
    report.leftOut = std::move(leftOut);
    reply(FormatHubReport(report));
  };
  HubConfig config;
  std::vector<pairs::PortPair> pairs;
  try {
    config = ParseHubArguments(args);
    pairs = pairs::PairStore(pairs::DefaultPairsFile()).Load();
  } catch (const std::exception& error) {
    refuse(error.what());
    return;
  }
  BridgeSet::Plan plan = bridges_.PlanFor(config, pairs);
  if (plan.Empty()) {
    refuse("no bridge of the new parameters could be set up", plan.LeftOut());
    return;
  }
  std::vector<std::unique_ptr<Bridge>> retired = bridges_.Retire(plan);
  // From here until Finish resets it, pending_ makes Control queue new requests, so two changes
  // never overlap.
  pending_.emplace(PendingApply{std::move(plan), std::move(retired), std::move(args), std::move(reply)});
  // The retired bridges' cancelled waits are queued by now; this runs after
  // them, so none of those finds its bridge gone, and the retired bridges'
  // locks and ports are free for their successors.
  asio::post(io_, [this] { Finish(); });
}

void Hub::Finish() {
  std::vector<std::string> retiredPorts;
  // The names are copied first, because clearing the list destroys the bridges that know them.
  for (const auto& bridge : pending_->retired) retiredPorts.push_back(bridge->portName());
  pending_->retired.clear();
  // Counted now, because the next statement moves the plan away.
  const auto kept =
      std::ranges::count_if(pending_->plan.steps, [](const BridgeSet::Step& step) { return step.keep.has_value(); });
  const BridgeSet::Carried carried = bridges_.Carry(std::move(pending_->plan));
  // Only the newly made bridges are started; the kept ones are running already.
  for (Bridge* bridge : carried.made) bridge->Start();
  GiveBackUnused(retiredPorts);
  args_ = std::move(pending_->args);
  // The reply is moved out before the reset destroys its holder. With pending_ empty, Control
  // handles requests again instead of queueing them.
  const ControlServer::Reply reply = std::move(pending_->reply);
  pending_.reset();
  log_.Write("changed the bridges in place: " + std::to_string(kept) + " kept, " + std::to_string(carried.made.size()) +
             " set up anew, " + std::to_string(carried.setup.leftOut.size()) + " left out");
  HubReport report;
  report.ready = true;
  report.pid = ::getpid();
  report.published = carried.setup.published;
  report.leftOut = carried.setup.leftOut;
  reply(FormatHubReport(report));
  // A waiting request may itself start a change, which sets pending_ and ends this loop; the rest
  // wait for that change's Finish. With "runs", an accepted change and "runs" queued, the first
  // two are taken here and the third after the second change. A refused change leaves pending_
  // empty, so the loop goes on.
  while (!pending_ && !waiting_.empty()) {
    auto [request, waitingReply] = std::move(waiting_.front());
    waiting_.pop_front();
    Control(request, std::move(waitingReply));
  }
}

}  // namespace brisko::hub
