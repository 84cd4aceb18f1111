#include "Unit1.h"

#include <QApplication>
#include <QCursor>
#include <utility>

#include "ProcessFinder.h"
#include "ToolRunner.h"

brisko::TBridgeSlots BridgeSlots{};
bool DebugMode = false;

namespace {

ToolLocation& CurrentLocation() {
  static ToolLocation location;
  return location;
}

std::string ProgramFolder() {
  const std::string& folder = CurrentLocation().programFolder;
  return folder.empty() ? brisko::ExecutableDir() : folder;
}

// The wait ends with the default cursor, not with whatever was shown before
// it: a cursor stacked by someone else is dropped as well.
void ShowBusyCursor(bool waiting) {
  if (waiting) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

}  // namespace

void SetToolLocation(ToolLocation location) { CurrentLocation() = std::move(location); }

std::string PortPairToolCommand(std::string_view argumentText) {
  return brisko::QuotedCommand(brisko::ToolPathOf(ProgramFolder(), brisko::kPortPairToolName),
                               " " + std::string(argumentText));
}

std::string HubCommand(std::string_view hubParams) {
  return brisko::QuotedCommand(brisko::ToolPathOf(ProgramFolder(), CurrentLocation().hubToolName), hubParams);
}

brisko::ExitCode ExecuteTool(std::string_view commandLine, bool wait) {
  brisko::ToolRunSettings settings;
  settings.workingDir = brisko::DriverDirOf(ProgramFolder());
  settings.showOutput = DebugMode;
  settings.onWait = ShowBusyCursor;
  return brisko::RunTool(commandLine, wait, settings);
}

bool CheckHub(bool terminate) { return brisko::CheckHubProcess(terminate, CurrentLocation().hubToolName); }
