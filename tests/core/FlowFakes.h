#pragma once
// Fakes of the flows' seams, for tables of the flows without a window, a
// tool or a file. Every fake writes what it is asked into one shared log, so
// that a test reads the order of the steps across the seams: "edit 0",
// "lock", "tool install 1 ...", "save", "unlock", "hub check end", ...

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeEditor.h"
#include "BridgeFlows.h"
#include "FlowMessages.h"
#include "HubControl.h"
#include "MemoryStore.h"
#include "PortPairTool.h"
#include "SafeFile.h"
#include "StoreAccess.h"
#include "UserError.h"

namespace brisko {

// Outcomes by name in the tests' failure messages.
inline void PrintTo(FlowStatus status, std::ostream* out) {
  constexpr std::array<const char*, 8> kNames = {"Done",        "Cancelled",     "Refused",     "PortToolFailed",
                                                 "StoreFailed", "HubNotStarted", "HubNotEnded", "HubNotChanged"};
  *out << kNames.at(static_cast<std::size_t>(status));
}
inline void PrintTo(OutcomeBox box, std::ostream* out) {
  constexpr std::array<const char*, 4> kNames = {"None", "Exclamation", "Error", "StandardError"};
  *out << kNames.at(static_cast<std::size_t>(box));
}

}  // namespace brisko

namespace brisko::test {

using EventLog = std::vector<std::string>;

// Does to the scratch record what the user would: `accept` writes the
// fields and EditFlag 1; an empty `accept` cancels.
class FakeEditor final : public BridgeEditor {
 public:
  explicit FakeEditor(EventLog& log) : log_(log) {}

  void Edit(TBridgeRec& scratch) override {
    log_.push_back("edit " + std::to_string(scratch.EditFlag));
    shown = scratch;
    if (!accept) {
      scratch.EditFlag = 0;
      return;
    }
    accept(scratch);
    scratch.EditFlag = 1;
  }

  std::function<void(TBridgeRec&)> accept;
  TBridgeRec shown;  // the record as the editor was shown it

 private:
  EventLog& log_;
};

// Ends as told: the next result from `results`, else exit 0.
class FakePortPairTool final : public PortPairTool {
 public:
  explicit FakePortPairTool(EventLog& log) : log_(log) {}

  ToolResult Run(std::string_view argumentText, bool showOutput) override {
    log_.push_back("tool " + std::string(argumentText) + (showOutput ? " (shown)" : ""));
    if (results.empty()) return {0, {}};
    ToolResult result = results.front();
    results.pop_front();
    return result;
  }

  std::deque<ToolResult> results;

 private:
  EventLog& log_;
};

class FakeHub final : public HubControl {
 public:
  explicit FakeHub(EventLog& log) : log_(log) {}

  bool Running() override {
    log_.push_back("hub check");
    return running;
  }

  HubEnding End() override {
    log_.push_back("hub end");
    if (!running) return HubEnding::NoHub;
    if (!endable) return HubEnding::StillThere;
    running = false;
    return HubEnding::Ended;
  }

  HubVerdict Start(std::string_view params, bool showOutput) override {
    log_.push_back("hub start" + std::string(showOutput ? " (shown)" : ""));
    lastParams = params;
    if (startResult.started) running = true;
    return startResult;
  }

  HubVerdict Apply(std::string_view params) override {
    log_.push_back("hub apply");
    lastParams = params;
    return applyResult;
  }

  bool running = false;
  bool endable = true;  // false: the hub stays when it is ended
  HubVerdict startResult{true, {}};
  HubVerdict applyResult{true, {}};
  std::string lastParams;

 private:
  EventLog& log_;
};

// The store in memory: a stamp that every commit moves on, a lock that logs
// when it is taken and given back, and failures on demand.
class FakeStore final : public StoreAccess {
 public:
  explicit FakeStore(EventLog& log) : log_(log) {}

  std::unique_ptr<StoreBackend> Open() override {
    if (unreadable) throw UserError("cannot open the bridge store \"fake\": it is not a valid settings file");
    return std::make_unique<Forwarding>(*this);
  }

  FileStamp Stamp() override { return {true, 0, version, 0, 0}; }

  std::unique_ptr<StoreLock> LockForWriting() override {
    if (lockFails) throw PlantedFileError("cannot open fake.writers: it belongs to user 1000, not to you; remove it");
    log_.push_back("lock");
    held = true;
    return std::make_unique<Held>(*this);
  }

  // The journal is kept apart from the log, so that the steps stay those
  // across the seams; `journal` is what it holds now.
  std::optional<unsigned> PendingChange() override {
    if (journalFails) throw std::runtime_error("cannot open fake.journal: Input/output error");
    return journal;
  }
  void BeginChange(unsigned pair, std::string_view /*doing*/) override {
    if (journalFails) throw std::runtime_error("cannot create fake.journal.new: No space left on device");
    journal = pair;
  }
  void EndChange() override { journal.reset(); }

  // Another writer saves `slots` (as a second manager or brisko would).
  void WrittenByAnother(const TBridgeSlots& slots) {
    SaveBridges(memory, slots, {});
    ++version;
  }

  // What is stored now.
  TBridgeSlots Stored() {
    TBridgeSlots slots{};
    LoadBridges(memory, slots, [](int) {});
    return slots;
  }

  MemoryStore memory;
  std::uint64_t version = 1;
  bool unreadable = false;
  bool lockFails = false;
  bool held = false;
  std::optional<unsigned> journal;
  bool journalFails = false;

 private:
  class Forwarding final : public StoreBackend {
   public:
    explicit Forwarding(FakeStore& store) : store_(store) {}
    std::optional<std::string> ReadText(std::string_view section, std::string_view name) override {
      return store_.memory.ReadText(section, name);
    }
    void WriteText(std::string_view section, std::string_view name, std::string_view text) override {
      store_.memory.WriteText(section, name, text);
    }
    void EraseSection(std::string_view section) override { store_.memory.EraseSection(section); }
    void Commit() override {
      store_.memory.Commit();
      store_.log_.push_back(store_.held ? "save" : "save without the lock");
      ++store_.version;
    }

   private:
    FakeStore& store_;
  };

  class Held final : public StoreLock {
   public:
    explicit Held(FakeStore& store) : store_(store) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() override {
      store_.held = false;
      store_.log_.push_back("unlock");
    }

   private:
    FakeStore& store_;
  };

  EventLog& log_;
};

class FakeMessages final : public FlowMessages {
 public:
  explicit FakeMessages(EventLog& log) : log_(log) {}

  bool ConfirmDelete(std::string_view portName) override {
    log_.push_back("ask " + std::string(portName));
    if (onQuestion) onQuestion();
    return answer;
  }

  void ShowHubParams(std::string_view params) override {
    log_.push_back("show params");
    shownParams = params;
  }

  bool answer = true;
  std::function<void()> onQuestion;
  std::string shownParams;

 private:
  EventLog& log_;
};

// The flows over the fakes.
struct FlowRig {
  EventLog log;
  FakeEditor editor{log};
  FakePortPairTool tool{log};
  FakeHub hub{log};
  FakeStore store{log};
  FakeMessages messages{log};
  BridgeFlows flows{{editor, tool, hub, store, messages}};
};

}  // namespace brisko::test
