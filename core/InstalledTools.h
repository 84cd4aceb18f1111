#pragma once
// The outside tools of an installed copy, as the flows' seams: the port-pair
// tool and the hub in the folder "driver" beside the program, run with the
// manager's command lines (ToolCommandLines.h). The hub counts as started
// once it confirms (HubStart.h), and the running hub is the one that
// serves this user's ports folder (ServingHub.h, XdgPaths.h), never a
// process that merely bears its name.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "HubControl.h"
#include "PortPairTool.h"
#include "ProcessHandle.h"

namespace brisko {

struct ToolPlace {
  std::string programFolder;  // the folder that holds "driver"; empty: the running program's own
  std::string hubToolName;    // the hub's file name in "driver"
};

class InstalledTools final : public PortPairTool, public HubControl {
 public:
  // `onWait` (may be empty) is called with true when a wait for the
  // port-pair tool or for a starting hub's answer begins, and with false
  // when it ends.
  explicit InstalledTools(ToolPlace place, std::function<void(bool)> onWait = {});

  ToolResult Run(std::string_view argumentText, bool showOutput) override;
  bool Running() override;
  HubEnding End() override;
  HubVerdict Start(std::string_view params, bool showOutput) override;
  HubVerdict Apply(std::string_view params) override;

  // A handle on the hub that serves this user's ports, to follow it; nullopt when none does.
  static std::optional<ProcessHandle> OpenRunningHub();

  // Where the tools are looked for: the given folder, else the program's own.
  // Throws std::system_error when the program's own folder cannot be read.
  std::string ProgramFolder() const;
  const std::string& hubToolName() const { return place_.hubToolName; }

 private:
  ToolPlace place_;
  std::function<void(bool)> onWait_;
};

}  // namespace brisko
