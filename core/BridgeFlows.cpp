#include "BridgeFlows.h"

#include <stdexcept>
#include <utility>
#include <vector>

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
constexpr const char* kRunsUnstored =
    "The bridges were started and run; only their command was not stored, so the launcher would not start them.";
constexpr const char* kChangedUnstored =
    "The running bridges were changed; only their command was not stored, so the launcher would not start them.";
constexpr const char* kNotRunning =
    "The bridges are not running, so there is no hub to apply them to.\nStart the bridges instead.";
constexpr const char* kHubNotChanged = "Unable to change the running bridges! They run as they were";
constexpr const char* kSomeChangedLeftOut = "The running bridges were changed, but not all of them run:";
constexpr const char* kNothingChanged = "Nothing was changed.";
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

std::string ToolSaid(const ToolResult& tool) {
  const std::string code = std::to_string(tool.code);
  return tool.code == kToolNotStarted ? "the port driver's tool could not be run or gave no exit code (" + code + ")"
                                      : "the port driver's tool ended with exit code " + code;
}

// A failed change or remove: which port, what the tool's exit code was, and
// what became of the bridge (`afterwards`).
FlowOutcome PortToolFailure(const char* doing, std::string_view portName, const ToolResult& tool,
                            const char* afterwards) {
  return Outcome(FlowStatus::PortToolFailed, OutcomeBox::Error,
                 "Unable to " + std::string(doing) + " COM port " + std::string(portName) + ": " + ToolSaid(tool) +
                     ".\n" + afterwards,
                 portName, tool.reason);
}

// A pair that an earlier, interrupted change left out of step could not be
// brought in line with the store: nothing new is begun over it.
FlowOutcome PairNotInLine(unsigned pair, const ToolResult& tool) {
  return Outcome(FlowStatus::PortToolFailed, OutcomeBox::Error,
                 "Unable to finish an earlier change of port pair " + std::to_string(pair) + " that was interrupted: " +
                     ToolSaid(tool) + ".\nNothing else was changed; the next change of the bridges tries again.",
                 {}, tool.reason);
}

// The tool ended with an exit code of its own, so it changed the pairs
// whole or not at all (it replaces its file atomically). Without one (not
// started, or killed) the pair may have changed or not.
bool ToolDecided(const ToolResult& tool) { return tool.code != kToolNotStarted; }

}  // namespace

BridgeFlows::BridgeFlows(const FlowSeams& seams) : seams_(seams) {}

FlowOutcome BridgeFlows::LoadConfig() {
  ClearBridgeSlots(BridgeSlots);
  rows_.Clear();
  unread_.reset();
  kept_.reset();
  openFailed_ = false;
  // Taken before the read: a write that comes between makes the next check
  // reload once more, rather than pass unseen.
  loadedStamp_ = seams_.store.Stamp();
  std::optional<std::string> error;
  try {
    const auto store = seams_.store.Open();
    const LoadOutcome outcome = LoadBridges(*store, BridgeSlots, [this](int n) {
      // A bridge stored with Port 0 (edited by hand) looks like a free slot
      // in the table; kept, it is neither handed out nor erased by a save.
      if (Slot(n).Port <= 0) kept_.set(static_cast<std::size_t>(n));
      rows_.Add(Slot(n));
    });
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

void BridgeFlows::SaveConfig() { SaveBridges(*seams_.store.Open(), BridgeSlots, unread_, kept_); }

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

// Trap: the stamp alone can miss another writer's save. A file renamed
// into place may get the inode of the one it replaced, with the same size
// and a modification time of the same clock tick; the change was then made
// on old bridges and saved over the other writer's. So under the lock the
// store is always read afresh.
FlowOutcome BridgeFlows::UnderLock(const std::function<FlowOutcome()>& change) {
  std::unique_ptr<StoreLock> lock;
  if (auto failed = FailureOf([&] { lock = seams_.store.LockForWriting(); })) return *failed;
  // A store read in part still takes changes: its unread slots are left alone.
  FlowOutcome loaded = LoadConfig();
  if (openFailed_) return loaded;
  if (FlowOutcome failed = MendPending(loaded); failed.status != FlowStatus::Done) return failed;
  return change();
}

FlowOutcome BridgeFlows::MendUnfinishedChange() {
  std::optional<unsigned> pending;
  // A look without the lock: a journal seen is looked at again under it.
  if (auto failed = FailureOf([&] { pending = seams_.store.PendingChange(); })) return *failed;
  if (!pending) return {};
  return UnderLock([] { return FlowOutcome{}; });
}

FlowOutcome BridgeFlows::MendPending(const FlowOutcome& loaded) {
  std::optional<unsigned> pending;
  if (auto failed = FailureOf([&] { pending = seams_.store.PendingChange(); })) return *failed;
  if (!pending) return {};
  // The pair's bridge may be among the slots that could not be read.
  if (loaded.status != FlowStatus::Done) return loaded;
  if (FlowOutcome failed = BringPairInLine(*pending); failed.status != FlowStatus::Done) return failed;
  if (auto failed = FailureOf([this] { seams_.store.EndChange(); })) return *failed;
  return {};
}

FlowOutcome BridgeFlows::BringPairInLine(unsigned pair) {
  std::vector<std::string> commands;
  bool stored = false;
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    const TBridgeRec& bridge = Slot(n);
    const bool present = bridge.Port > 0 || kept_.test(static_cast<std::size_t>(n));
    if (!present || (pair != 0 && bridge.Index != pair)) continue;
    commands.push_back(BuildInstallCommand(bridge, bridge.Index));
    stored = true;
  }
  // Pair 0 stands for any pair: those of the stored bridges are installed
  // again, and a pair left over from a bridge that is not stored stays.
  if (!stored && pair != 0) {
    TBridgeRec gone;
    gone.Index = static_cast<std::uint8_t>(pair);
    commands.push_back(BuildRemoveCommand(gone));
  }
  for (const std::string& command : commands) {
    const ToolResult tool = seams_.portPairTool.Run(command, DebugMode);
    const bool removing = !stored;
    if (!(removing ? RemoveSucceeded(tool.code) : InstallSucceeded(tool.code))) return PairNotInLine(pair, tool);
  }
  return {};
}

std::optional<FlowOutcome> BridgeFlows::BeginPairChange(unsigned pair, const std::string& doing) {
  auto failed = FailureOf([&] { seams_.store.BeginChange(pair, doing); });
  // The tool never ran: without its journal a change is not begun.
  if (failed) failed->reason = kNothingChanged;
  return failed;
}

void BridgeFlows::EndPairChange(const ToolResult& tool) {
  // Without the tool's word the journal stays, and the next change brings
  // the pair in line with the store.
  if (ToolDecided(tool)) ForgetPairChange();
}

void BridgeFlows::ForgetPairChange() {
  try {
    seams_.store.EndChange();
  } catch (const std::runtime_error&) {
    // Left behind, the journal makes the next change install the pair as
    // stored once more, which changes nothing.
  }
}

FlowOutcome BridgeFlows::SavedAs(FlowOutcome done, std::optional<unsigned> changedPair) {
  if (auto failed = FailureOf([this] { SaveConfig(); }, done.port)) {
    // The store is as it was: so are the table and the rows again, and the
    // pair that the tool changed is put back to match them.
    if (FlowOutcome reloaded = LoadConfig(); reloaded.status != FlowStatus::Done) {
      failed->reason = "The bridges could not be read back (" + reloaded.text +
                       "); the next change of the bridges puts the port pair back.";
      return *failed;
    }
    if (!changedPair) return *failed;
    const FlowOutcome putBack = BringPairInLine(*changedPair);
    if (putBack.status != FlowStatus::Done) {
      failed->reason = "The port pair could not be put back as it was (" + putBack.text +
                       "); the next change of the bridges puts it back.";
      return *failed;
    }
    ForgetPairChange();
    failed->reason = "The port pair was put back as it was: nothing was changed.";
    return *failed;
  }
  // Under the lock, after a reload: what is stored now is what we saved.
  loadedStamp_ = seams_.store.Stamp();
  if (changedPair) ForgetPairChange();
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
  if (running_ && !Live) return RefusedWhileRunning();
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
  // that bridge's protocol, line format and kind of port.
  const TBridgeRec defaults = NewBridgeDefaults();
  edited.Protocol = defaults.Protocol;
  edited.Line = defaults.Line;
  edited.Device = defaults.Device;
  seams_.editor.Edit(edited);
  if (edited.EditFlag == 0) return Outcome(FlowStatus::Cancelled, OutcomeBox::None, {});

  return UnderLock([this, &edited] {
    if (rows_.size() >= kMaxBridges) return TenBridgesDefined();
    const std::optional<int> n = FirstFreeSlot(BridgeSlots, unread_ | kept_);
    if (!n) return NoFreeSlot();
    const auto pair = static_cast<unsigned>(*n);
    if (auto failed = BeginPairChange(pair, "add " + edited.COM.str())) return *failed;
    const ToolResult tool = seams_.portPairTool.Run(BuildInstallCommand(edited, *n), DebugMode);
    if (!InstallSucceeded(tool.code)) {
      EndPairChange(tool);
      return Outcome(FlowStatus::PortToolFailed, OutcomeBox::Error, kInstallFailed, edited.COM, tool.reason);
    }
    edited.Index = static_cast<std::uint8_t>(*n);
    Slot(*n) = edited;
    rows_.Add(edited);
    return SavedAs(Done(edited.COM), pair);
  });
}

FlowOutcome BridgeFlows::Edit(std::string_view portName) {
  if (auto refused = RefusedBeforeChange(portName, "changed")) return *refused;
  FlowOutcome refusal;
  const std::optional<int> n = SlotOfRow(portName, "edited", refusal);
  if (!n) return refusal;

  const TBridgeRec original = Slot(*n);
  const PairSettingsBefore before{std::string(portName), original.Emulate, original.TXDelay, original.Device};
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
    std::optional<unsigned> changedPair;
    if (PairMustChange(edited, before)) {
      changedPair = edited.Index;
      if (auto failed = BeginPairChange(*changedPair, "edit " + std::string(portName))) return *failed;
      const ToolResult tool = seams_.portPairTool.Run(BuildChangeCommand(edited), DebugMode);
      if (!ChangeSucceeded(tool.code)) {
        EndPairChange(tool);
        return PortToolFailure("change", portName, tool, "The bridge keeps its previous settings.");
      }
    }
    Slot(*n) = edited;
    if (edited.Port > 0) kept_.reset(static_cast<std::size_t>(*n));
    rows_.Set(*row, edited);
    return SavedAs(Done(edited.COM), changedPair);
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
    const unsigned pair = Slot(*n).Index;
    if (auto failed = BeginPairChange(pair, "remove " + std::string(portName))) return *failed;
    const ToolResult tool = seams_.portPairTool.Run(BuildRemoveCommand(Slot(*n)), DebugMode);
    if (!RemoveSucceeded(tool.code)) {
      EndPairChange(tool);
      return PortToolFailure("remove", portName, tool, "The bridge stays in the list.");
    }
    Slot(*n) = TBridgeRec{};
    kept_.reset(static_cast<std::size_t>(*n));
    rows_.Remove(*row);
    return SavedAs(Done(portName), pair);
  });
}

// The parameters are built before any running hub is ended, so that rows
// the builder refuses leave the running hub alone.
std::optional<FlowOutcome> BridgeFlows::ParamsOfRows(std::string& params) {
  if (FlowOutcome failed = ReloadBeforeFlow(); failed.status != FlowStatus::Done) return failed;
  if (rows_.empty()) return Outcome(FlowStatus::Refused, OutcomeBox::Exclamation, kNoBridges);
  try {
    params = BuildHubParams(rows_.Captions(), BridgeSlots);
  } catch (const UserError& error) {
    return Outcome(FlowStatus::Refused, OutcomeBox::StandardError, error.what());
  }
  return std::nullopt;
}

FlowOutcome BridgeFlows::Start() {
  std::string params;
  if (auto refused = ParamsOfRows(params)) return *refused;
  // A hub that cannot be ended is no reason not to try: the new one then
  // refuses, and says which hub serves. That hub still serves afterwards.
  running_ = seams_.hub.End() == HubEnding::StillThere;
  if (DebugMode) seams_.messages.ShowHubParams(params);
  const HubVerdict started = seams_.hub.Start(params, DebugMode);
  if (!started.started) {
    return Outcome(FlowStatus::HubNotStarted, OutcomeBox::Exclamation, kHubNotStarted, {}, started.reason);
  }
  running_ = true;
  return StoreConfirmed(params, started, {kSomeLeftOut, kRunsUnstored});
}

FlowOutcome BridgeFlows::Apply() {
  if (!CheckRunning()) return Outcome(FlowStatus::HubNotStarted, OutcomeBox::Exclamation, kNotRunning);
  std::string params;
  if (auto refused = ParamsOfRows(params)) return *refused;
  if (DebugMode) seams_.messages.ShowHubParams(params);
  const HubVerdict applied = seams_.hub.Apply(params);
  if (!applied.started) {
    return Outcome(FlowStatus::HubNotChanged, OutcomeBox::Exclamation, kHubNotChanged, {}, applied.reason);
  }
  return StoreConfirmed(params, applied, {kSomeChangedLeftOut, kChangedUnstored});
}

FlowOutcome BridgeFlows::StoreConfirmed(const std::string& params, const HubVerdict& confirmed,
                                        const ConfirmedTexts& texts) {
  const auto storeCommand = [&] {
    const auto lock = seams_.store.LockForWriting();
    // Only a store that nobody else wrote since our load is known to be
    // current after this write; else the next flow must reload.
    const bool current = seams_.store.Stamp() == loadedStamp_;
    WriteHubCommand(*seams_.store.Open(), params);
    if (current) loadedStamp_ = seams_.store.Stamp();
  };
  if (auto failed = FailureOf(storeCommand)) {
    failed->reason = texts.unstored;
    return *failed;
  }
  if (confirmed.reason.empty()) return {};
  return Outcome(FlowStatus::Done, OutcomeBox::Exclamation, texts.leftOut, {}, confirmed.reason);
}

FlowOutcome BridgeFlows::Stop() {
  // A hub that is still there still serves: the bridges run on.
  running_ = seams_.hub.End() == HubEnding::StillThere;
  if (running_) return Outcome(FlowStatus::HubNotEnded, OutcomeBox::Exclamation, kHubNotEnded);
  return {};
}

}  // namespace brisko
