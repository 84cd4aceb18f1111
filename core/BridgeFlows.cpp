#include "BridgeFlows.h"

#include <stdexcept>
#include <utility>

#include "BridgeStore.h"
#include "HubParams.h"
#include "PortPairCommands.h"
#include "UserError.h"

namespace brisko {

namespace {

constexpr const char* kInstallFailed =
    "Unable to create COM port! The port may be in use.\nPlease try with another port number.";
constexpr const char* kNoBridges = "No bridges defined! Please define at least one.";
constexpr const char* kHubNotStarted = "Unable to start bridges! Please check your settings and try again";
constexpr const char* kSomeLeftOut = "The bridges were started, but not all of them:";
constexpr const char* kHubNotEnded =
    "Unable to stop the bridges: the hub that serves them could not be ended.\nThey may still be running.";

FlowOutcome Outcome(FlowStatus status, OutcomeBox box, std::string text, std::string_view port = {},
                    std::string reason = {}) {
  return {status, box, std::move(text), std::string(port), std::move(reason)};
}

FlowOutcome Done(std::string_view port) { return Outcome(FlowStatus::Done, OutcomeBox::None, {}, port); }

FlowOutcome Refusal(std::string text, std::string_view port = {}) {
  return Outcome(FlowStatus::Refused, OutcomeBox::Error, std::move(text), port);
}

// Runs a step on the store; a store that cannot be locked, read or written
// makes it StoreFailed, with the store's own text in the standard error box.
// Every such failure is a runtime_error whose text names the file and why:
// UserError from the backend, PlantedFileError and std::system_error from
// the lock file.
template <typename Step>
std::optional<FlowOutcome> FailureOf(Step&& step, std::string_view port = {}) {
  try {
    std::forward<Step>(step)();
    return std::nullopt;
  } catch (const std::runtime_error& failed) {
    return Outcome(FlowStatus::StoreFailed, OutcomeBox::StandardError, failed.what(), port);
  }
}

FlowOutcome RefusedWhileRunning() {
  return Refusal("The bridges are running. Stop them before you add, edit or delete a bridge.");
}

FlowOutcome TenBridgesDefined() {
  return Refusal("Unable to add the bridge: ten bridges are defined already.\nDelete a bridge and try again.");
}

FlowOutcome NoFreeSlot() {
  return Refusal(
      "Unable to add the bridge: every bridge slot is in use or could not be read at start-up.\n"
      "Delete a bridge, or restart Brisko Manager, and try again.");
}

// The bridge of a row that another writer removed (or renamed) meanwhile.
FlowOutcome Gone(std::string_view portName, const char* doing) {
  return Refusal("Bridge " + std::string(portName) + " is no longer stored: another program removed or renamed it. " +
                     "Nothing was " + doing + ".",
                 portName);
}

// The bridge of a row that another writer changed while the user was at the
// editor or the question.
FlowOutcome ChangedMeanwhile(std::string_view portName, const char* doing) {
  return Refusal("Bridge " + std::string(portName) + " was changed by another program meanwhile, so nothing was " +
                     doing + ".\nThe list now shows the bridges as stored; please try again.",
                 portName);
}

// A failed change or remove: which port, what the tool's exit code was, and
// what became of the bridge (`afterwards`).
FlowOutcome PortToolFailure(const char* doing, std::string_view portName, const ToolResult& tool,
                            const char* afterwards) {
  const std::string code = std::to_string(tool.code);
  const std::string toolSaid = tool.code == kToolNotStarted
                                   ? "the port driver's tool could not be run or gave no exit code (" + code + ")"
                                   : "the port driver's tool ended with exit code " + code;
  return Outcome(
      FlowStatus::PortToolFailed, OutcomeBox::Error,
      "Unable to " + std::string(doing) + " COM port " + std::string(portName) + ": " + toolSaid + ".\n" + afterwards,
      portName, tool.reason);
}

}  // namespace

BridgeFlows::BridgeFlows(const FlowSeams& seams) : seams_(seams) {}

FlowOutcome BridgeFlows::LoadConfig() {
  ClearBridgeSlots(BridgeSlots);
  rows_.Clear();
  unread_.reset();
  openFailed_ = false;
  // Taken before the read: a write that comes between makes the next check
  // reload once more, rather than pass unseen.
  loadedStamp_ = seams_.store.Stamp();
  std::optional<std::string> error;
  try {
    const auto store = seams_.store.Open();
    const LoadOutcome outcome = LoadBridges(*store, BridgeSlots, [this](int n) { rows_.Add(Slot(n)); });
    unread_ = outcome.unread;
    error = outcome.error;
  } catch (const UserError& openFailed) {
    // Nothing could be read, so nothing may be written over.
    for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) unread_.set(static_cast<std::size_t>(n));
    openFailed_ = true;
    error = openFailed.what();
  }
  if (error) return Outcome(FlowStatus::StoreFailed, OutcomeBox::StandardError, *error);
  return {};
}

void BridgeFlows::SaveConfig() { SaveBridges(*seams_.store.Open(), BridgeSlots, unread_); }

FlowOutcome BridgeFlows::ReloadIfChanged(bool& reloaded) {
  reloaded = seams_.store.Stamp() != loadedStamp_;
  return reloaded ? LoadConfig() : FlowOutcome{};
}

FlowOutcome BridgeFlows::ReloadBeforeFlow() {
  if (openFailed_) return LoadConfig();
  bool reloaded = false;
  return ReloadIfChanged(reloaded);
}

bool BridgeFlows::CheckRunning() {
  running_ = seams_.hub.Running();
  return running_;
}

FlowOutcome BridgeFlows::UnderLock(const std::function<FlowOutcome()>& change) {
  std::unique_ptr<StoreLock> lock;
  if (auto failed = FailureOf([&] { lock = seams_.store.LockForWriting(); })) return *failed;
  bool reloaded = false;
  if (FlowOutcome failed = ReloadIfChanged(reloaded); failed.status != FlowStatus::Done) return failed;
  return change();
}

FlowOutcome BridgeFlows::SavedAs(FlowOutcome done) {
  if (auto failed = FailureOf([this] { SaveConfig(); }, done.port)) return *failed;
  // Under the lock, after a reload: what is stored now is what we saved.
  loadedStamp_ = seams_.store.Stamp();
  return done;
}

std::optional<int> BridgeFlows::SlotOfRow(std::string_view portName, const char* doing, FlowOutcome& refusal) const {
  const std::optional<int> n = FindBridgeSlot(BridgeSlots, portName);
  if (!n) {
    refusal = Refusal("The settings of bridge " + std::string(portName) +
                          " are no longer kept (a newer bridge took its slot), so it cannot be " + doing +
                          ".\nRestart Brisko Manager to bring the list up to date.",
                      portName);
  }
  return n;
}

std::optional<FlowOutcome> BridgeFlows::RefusedBeforeChange(std::optional<std::string_view> portName,
                                                            const char* doing) {
  if (running_) return RefusedWhileRunning();
  if (FlowOutcome failed = ReloadBeforeFlow(); failed.status != FlowStatus::Done) return failed;
  if (portName && !rows_.Find(*portName)) return Gone(*portName, doing);
  return std::nullopt;
}

FlowOutcome BridgeFlows::Add() {
  if (auto refused = RefusedBeforeChange(std::nullopt, "added")) return *refused;
  if (rows_.size() >= kMaxBridges) return TenBridgesDefined();

  TBridgeRec& edited = Slot(kScratchSlot);
  edited.EditFlag = 0;
  // The manager's editor writes back only its own fields, and slot 0 still
  // holds the bridge edited last: without this, a new bridge would inherit
  // that bridge's protocol and line format.
  const TBridgeRec defaults = NewBridgeDefaults();
  edited.Protocol = defaults.Protocol;
  edited.Line = defaults.Line;
  seams_.editor.Edit(edited);
  if (edited.EditFlag == 0) return Outcome(FlowStatus::Cancelled, OutcomeBox::None, {});

  return UnderLock([this, &edited] {
    if (rows_.size() >= kMaxBridges) return TenBridgesDefined();
    const std::optional<int> n = FirstFreeSlot(BridgeSlots, unread_);
    if (!n) return NoFreeSlot();
    const ToolResult tool = seams_.portPairTool.Run(BuildInstallCommand(edited, *n), DebugMode);
    if (!InstallSucceeded(tool.code)) {
      return Outcome(FlowStatus::PortToolFailed, OutcomeBox::Error, kInstallFailed, edited.COM, tool.reason);
    }
    edited.Index = static_cast<std::uint8_t>(*n);
    Slot(*n) = edited;
    rows_.Add(edited);
    return SavedAs(Done(edited.COM));
  });
}

FlowOutcome BridgeFlows::Edit(std::string_view portName) {
  if (auto refused = RefusedBeforeChange(portName, "changed")) return *refused;
  FlowOutcome refusal;
  const std::optional<int> n = SlotOfRow(portName, "edited", refusal);
  if (!n) return refusal;

  const TBridgeRec original = Slot(*n);
  const PairSettingsBefore before{std::string(portName), original.Emulate, original.TXDelay};
  TBridgeRec& edited = Slot(kScratchSlot);
  edited = original;
  edited.EditFlag = 1;
  seams_.editor.Edit(edited);
  if (edited.EditFlag == 0) return Outcome(FlowStatus::Cancelled, OutcomeBox::None, {}, portName);

  return UnderLock([&] {
    const std::optional<std::size_t> row = rows_.Find(portName);
    if (!row) return Gone(portName, "changed");
    if (FindBridgeSlot(BridgeSlots, portName) != n || !SameBridge(Slot(*n), original)) {
      return ChangedMeanwhile(portName, "changed");
    }
    // Fields that the pair does not carry change without the tool.
    if (PairMustChange(edited, before)) {
      const ToolResult tool = seams_.portPairTool.Run(BuildChangeCommand(edited), DebugMode);
      if (!ChangeSucceeded(tool.code)) {
        return PortToolFailure("change", portName, tool, "The bridge keeps its previous settings.");
      }
    }
    Slot(*n) = edited;
    rows_.Set(*row, edited);
    return SavedAs(Done(edited.COM));
  });
}

FlowOutcome BridgeFlows::Delete(std::string_view portName) {
  if (auto refused = RefusedBeforeChange(portName, "deleted")) return *refused;
  // What the user is asked about, to tell a change made meanwhile.
  std::optional<TBridgeRec> asked;
  if (const std::optional<int> n = FindBridgeSlot(BridgeSlots, portName)) asked = Slot(*n);
  if (!seams_.messages.ConfirmDelete(portName)) return Outcome(FlowStatus::Cancelled, OutcomeBox::None, {}, portName);

  return UnderLock([&] {
    const std::optional<std::size_t> row = rows_.Find(portName);
    if (!row) return Gone(portName, "deleted");
    FlowOutcome refusal;
    const std::optional<int> n = SlotOfRow(portName, "deleted", refusal);
    if (!n) return refusal;
    if (!asked || !SameBridge(Slot(*n), *asked)) return ChangedMeanwhile(portName, "deleted");
    const ToolResult tool = seams_.portPairTool.Run(BuildRemoveCommand(Slot(*n)), DebugMode);
    if (!RemoveSucceeded(tool.code)) return PortToolFailure("remove", portName, tool, "The bridge stays in the list.");
    Slot(*n) = TBridgeRec{};
    rows_.Remove(*row);
    return SavedAs(Done(portName));
  });
}

// The parameters are built before any running hub is ended, so that rows
// the builder refuses leave the running hub alone.
FlowOutcome BridgeFlows::Start() {
  if (FlowOutcome failed = ReloadBeforeFlow(); failed.status != FlowStatus::Done) return failed;
  if (rows_.empty()) return Outcome(FlowStatus::Refused, OutcomeBox::Exclamation, kNoBridges);
  std::string params;
  try {
    params = BuildHubParams(rows_.Captions(), BridgeSlots);
  } catch (const UserError& error) {
    return Outcome(FlowStatus::Refused, OutcomeBox::StandardError, error.what());
  }
  // A hub that cannot be ended is no reason not to try: the new one then
  // refuses, and says which hub serves. That hub still serves afterwards.
  running_ = seams_.hub.End() == HubEnding::StillThere;
  if (DebugMode) seams_.messages.ShowHubParams(params);
  const HubStartResult started = seams_.hub.Start(params, DebugMode);
  if (!started.started) {
    return Outcome(FlowStatus::HubNotStarted, OutcomeBox::Exclamation, kHubNotStarted, {}, started.reason);
  }
  running_ = true;
  const auto storeCommand = [&] {
    const auto lock = seams_.store.LockForWriting();
    // Only a store that nobody else wrote since our load is known to be
    // current after this write; else the next flow must reload.
    const bool current = seams_.store.Stamp() == loadedStamp_;
    WriteHubCommand(*seams_.store.Open(), params);
    if (current) loadedStamp_ = seams_.store.Stamp();
  };
  if (auto failed = FailureOf(storeCommand)) return *failed;
  if (started.reason.empty()) return {};
  return Outcome(FlowStatus::Done, OutcomeBox::Exclamation, kSomeLeftOut, {}, started.reason);
}

FlowOutcome BridgeFlows::Stop() {
  // A hub that is still there still serves: the bridges run on.
  running_ = seams_.hub.End() == HubEnding::StillThere;
  if (running_) return Outcome(FlowStatus::HubNotEnded, OutcomeBox::Exclamation, kHubNotEnded);
  return {};
}

}  // namespace brisko
