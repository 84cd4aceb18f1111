#pragma once
// brisko's bridge editor: the command line in place of the dialog. It fills
// the scratch record as the dialog would on OK: a new bridge from the
// defaults it comes with, the port name and the options given; an edited
// one from the bridge as it is, with only what is given changed.

#include <optional>
#include <string>

#include "BridgeEditor.h"
#include "BridgeOptions.h"

namespace brisko::cli {

class OptionsEditor final : public BridgeEditor {
 public:
  OptionsEditor() = default;
  // `portName`: the new bridge's port name (add); `rename`: a new port name
  // for the edited bridge (edit), if one is given.
  OptionsEditor(std::string portName, std::optional<std::string> rename, BridgeChanges changes);

  void Edit(TBridgeRec& scratch) override;

 private:
  std::string portName_;
  std::optional<std::string> rename_;
  BridgeChanges changes_;
};

}  // namespace brisko::cli
