#include "OptionsEditor.h"

#include <utility>

namespace brisko::cli {

OptionsEditor::OptionsEditor(std::string portName, std::optional<std::string> rename, BridgeChanges changes)
    : portName_(std::move(portName)), rename_(std::move(rename)), changes_(std::move(changes)) {}

// The options were checked before the flow began, so nothing here fails and
// the edit is always accepted.
void OptionsEditor::Edit(TBridgeRec& scratch) {
  if (scratch.EditFlag == 0) {
    scratch.COM = portName_;
  } else if (rename_) {
    scratch.COM = *rename_;
  }
  changes_.ApplyTo(scratch);
  scratch.EditFlag = 1;
}

}  // namespace brisko::cli
