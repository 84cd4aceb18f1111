#pragma once
// The bridge flows: load, add, edit, delete, start and stop, over the slot
// table and the list rows, for the manager's window and for brisko alike;
// and, for brisko, apply: the stored bridges to the running hub in place.
//
// Every change keeps one order: the port-pair tool first, and only when it
// succeeds the slot table, the rows and the store. Each change is whole or
// nothing: the change of a pair is journaled beside the store before the
// tool runs (ChangeJournal.h), and the journal goes once the store holds
// the change; a store that cannot take it has the pair put back. A writer
// killed in between leaves the journal, and the next writer brings that
// pair in line with the store before it does anything else. The flows reach the
// editor, the tools, the store and the user through seams (BridgeEditor,
// PortPairTool, HubControl, StoreAccess, FlowMessages), and return what came
// of them as a FlowOutcome for the caller to show; they show nothing
// themselves.
//
// Several writers may share the store. A flow that changes it holds the
// writers' lock from its reload to its save, reads the store afresh under
// it, and works on what is stored now. A bridge that was removed or changed meanwhile is refused,
// and nothing is changed.
//
// Single-threaded: all calls on one thread, one flow at a time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "BridgeEditor.h"
#include "BridgeRec.h"
#include "BridgeRows.h"
#include "DriverTools.h"
#include "FlowMessages.h"
#include "FlowOutcome.h"
#include "HubControl.h"
#include "PortPairTool.h"
#include "StoreAccess.h"

namespace brisko {

// The seams; each must outlive the flows.
struct FlowSeams {
  BridgeEditor& editor;
  PortPairTool& portPairTool;
  HubControl& hub;
  StoreAccess& store;
  FlowMessages& messages;
};

class BridgeFlows {
 public:
  explicit BridgeFlows(const FlowSeams& seams);

  // Slot 0: the editor's scratch record; slots 1 to 10: the bridges.
  TBridgeSlots BridgeSlots{};

  // Shows the tools' output, and the hub parameters before each start.
  bool DebugMode = false;

  // Add, edit and delete go through while the bridges run, exactly as while
  // they are stopped; Apply then brings the change to the running hub.
  // Off (the manager's rule): they are refused while the bridges run.
  bool Live = false;

  const BridgeRows& Rows() const { return rows_; }

  // Slots that the last load could not read: no save writes or erases their
  // sections, and no add hands them out.
  const SlotSet& UnreadSlots() const { return unread_; }

  // Whether the bridges run, as far as the flows know: set by CheckRunning,
  // Start and Stop. While they run, add, edit and delete are refused (unless Live).
  bool Running() const { return running_; }

  // Clears slots 1 to 10 and the rows, and loads the store into them. A load
  // that stops on an error keeps what it read, leaves the rest unread, and
  // returns StoreFailed with the store's text for the standard error box.
  FlowOutcome LoadConfig();

  // Writes slots 1 to 10 to the store, leaving the unread ones alone.
  // Throws UserError when the store cannot be written.
  void SaveConfig();

  // LoadConfig, when anyone has written the store since it was last loaded
  // or saved here; `reloaded` tells whether it was. A store that cannot be
  // read is not tried again until it changes once more (but see
  // ReloadBeforeFlow).
  FlowOutcome ReloadIfChanged(bool& reloaded);

  // When a change was left half done (a writer was killed, or its save
  // and the putting back both failed), takes the writers' lock, reloads,
  // and brings that change's pair in line with the store; else nothing.
  // For the programs' first look at the bridges, so that what they show is
  // what the pairs hold.
  FlowOutcome MendUnfinishedChange();

  // Asks whether a hub runs, and takes the answer as the run state.
  bool CheckRunning();

  // Shows the editor on a new bridge; once accepted, installs its port pair
  // in the first free slot, then adds the slot, the row and saves.
  FlowOutcome Add();

  // Shows the editor on the bridge of the row `portName`; once accepted,
  // changes the port pair when the port name, emulation or TX delay changed,
  // then the slot, the row, and saves. On success the outcome's port is the
  // bridge's port name after the edit.
  FlowOutcome Edit(std::string_view portName);

  // Asks, then removes the port pair of the row `portName`, then clears its
  // slot, removes the row and saves.
  FlowOutcome Delete(std::string_view portName);

  // Ends any running hub and starts one for the rows in list order; once it
  // has confirmed that it serves, stores its parameters as the command that
  // the launcher restarts. A hub that refuses, or ends or stays silent
  // before it confirms, is HubNotStarted with its reason; nothing is stored.
  // Bridges that the hub left out while others run make the outcome Done
  // with a box that names them and says why.
  FlowOutcome Start();

  // Ends the running hub, if any: Done, or HubNotEnded when it is still
  // there (the bridges then still count as running).
  FlowOutcome Stop();

  // Has the running hub set up the bridges of the rows in list order in
  // place of its own: those unchanged keep their connections, the others
  // are set up anew. Once the hub has confirmed the change, stores its
  // parameters as the command, as Start does. No hub running is
  // HubNotStarted; a hub that refuses, or does not confirm, is
  // HubNotChanged with its reason, and nothing is stored.
  FlowOutcome Apply();

 private:
  // The hub parameters of the rows as stored now, or the outcome that refuses them.
  std::optional<FlowOutcome> ParamsOfRows(std::string& params);
  // What is told when a confirmed command leaves bridges out, and when it
  // could not be stored.
  struct ConfirmedTexts {
    const char* leftOut;
    const char* unstored;
  };
  // Stores `params` as the command, once a hub confirmed them (`confirmed`);
  // its left-out bridges are told after `texts.leftOut`.
  FlowOutcome StoreConfirmed(const std::string& params, const HubVerdict& confirmed, const ConfirmedTexts& texts);
  // ReloadIfChanged, except that a store that could not be opened at the
  // last load is read again even when it looks unchanged: a mended
  // permission does not touch the file's stamp. Else an add, and a start,
  // would go on as if the empty list were what is stored.
  FlowOutcome ReloadBeforeFlow();
  // What stops a change before it begins: the bridges run, the store cannot
  // be reloaded, or (for `portName`) the row is gone once it is reloaded.
  std::optional<FlowOutcome> RefusedBeforeChange(std::optional<std::string_view> portName, const char* doing);
  // Runs `change` under the writers' lock, after reloading the store and
  // mending a change that another writer left half done.
  FlowOutcome UnderLock(const std::function<FlowOutcome()>& change);
  // A change that a writer began and never ended (its journal is there):
  // its pair is brought in line with the store, and the journal goes.
  // `loaded`: what the reload came to; a store not read whole cannot tell.
  FlowOutcome MendPending(const FlowOutcome& loaded);
  // Installs pair `pair` as the stored bridge that has it, or removes it
  // when none does; pair 0: installs the pair of every stored bridge.
  FlowOutcome BringPairInLine(unsigned pair);
  // Journals the change of `pair` before the tool changes it; the outcome
  // that stops the flow when the journal cannot be written.
  std::optional<FlowOutcome> BeginPairChange(unsigned pair, const std::string& doing);
  // After the tool refused: the journal goes when the tool decided, else
  // it stays for the next change to bring the pair in line.
  void EndPairChange(const ToolResult& tool);
  // The journal goes; one that cannot be removed only makes the next change
  // install the pair as stored once more.
  void ForgetPairChange();
  // SaveConfig at the end of a flow: `done` when it succeeded. Else the
  // store's error, the slots and rows reloaded as the store holds them, and
  // `changedPair` (the pair the flow's tool run changed) put back to match.
  FlowOutcome SavedAs(FlowOutcome done, std::optional<unsigned> changedPair);
  // The slot of the row `portName`, or the outcome that refuses to go on.
  std::optional<int> SlotOfRow(std::string_view portName, const char* doing, FlowOutcome& refusal) const;
  TBridgeRec& Slot(int n) { return BridgeSlots[static_cast<std::size_t>(n)]; }

  FlowSeams seams_;
  BridgeRows rows_;
  SlotSet unread_;
  // Bridges stored with a Port of 0 or less: loaded and shown, never handed
  // out by an add, and saved as they are.
  SlotSet kept_;
  // The last load could not open the store: nothing of it was read.
  bool openFailed_ = false;
  FileStamp loadedStamp_;
  bool running_ = false;
};

}  // namespace brisko
