#include "Unit1.h"

#include <QApplication>
#include <QCursor>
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

}  // namespace

void SetToolLocation(ToolLocation location) {
  CurrentTools() =
      brisko::InstalledTools({std::move(location.programFolder), std::move(location.hubToolName)}, ShowBusyCursor);
}

brisko::InstalledTools& ManagerTools() { return CurrentTools(); }
