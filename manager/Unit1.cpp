#include "Unit1.h"

#include <QApplication>
#include <QCursor>
#include <future>
#include <system_error>
#include <utility>

namespace {

// The wait ends with the default cursor, not with whatever was shown before
// it: a cursor stacked by someone else is dropped as well.
void ShowBusyCursor(bool waiting) {
  if (waiting) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

brisko::InstalledTools& CurrentTools() {
  static brisko::InstalledTools tools({{}, std::string(brisko::kHubToolName)}, ShowBusyCursor);
  return tools;
}

class EarlyCheckedHub final : public brisko::HubControl {
 public:
  void Begin() {
    try {
      early_ = std::async(std::launch::async, [] { return ManagerTools().Check(false); });
    } catch (const std::system_error&) {
      // No thread to spare: the search is made when it is asked for.
    }
  }

  bool Check(bool terminate) override {
    if (early_.valid()) {
      const bool running = early_.get();  // taken once: every later question looks afresh
      if (!terminate) return running;
    }
    return ManagerTools().Check(terminate);
  }

  brisko::HubStartResult Start(std::string_view params, bool showOutput) override {
    return ManagerTools().Start(params, showOutput);
  }

 private:
  std::future<bool> early_;
};

EarlyCheckedHub& CurrentHub() {
  static EarlyCheckedHub hub;
  return hub;
}

}  // namespace

void SetToolLocation(ToolLocation location) {
  CurrentTools() =
      brisko::InstalledTools({std::move(location.programFolder), std::move(location.hubToolName)}, ShowBusyCursor);
}

brisko::InstalledTools& ManagerTools() { return CurrentTools(); }

bool CheckHub(bool terminate) { return ManagerTools().Check(terminate); }

void BeginHubCheck() { CurrentHub().Begin(); }

brisko::HubControl& ManagerHub() { return CurrentHub(); }
