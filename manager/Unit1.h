#pragma once
// The manager's routines on processes.
//
// The manager runs the tools of the folder "driver" beside the program
// through ManagerTools (see ToolLocation for tests). Its hub is the one that
// serves this user's ports folder, found through the lock file that the hub
// holds there, never a process that merely bears the hub's name. While it
// waits for the port-pair tool or for a starting hub's confirmation, the
// busy cursor shows and the main thread takes no input.

#include <string>

#include "DriverTools.h"
#include "InstalledTools.h"

// Where the tools are: the folder that holds "driver", and the hub's file name
// in it. By default the running program's own folder and the platform's hub
// name. Tests point it at a staged install and give their fake hub a name of
// its own; with a private ports folder they never find or end a hub that
// another program runs.
struct ToolLocation {
  std::string programFolder;  // empty: the folder of the running executable
  std::string hubToolName = std::string(brisko::kHubToolName);
};
void SetToolLocation(ToolLocation location);

// The tools where SetToolLocation says, as the flows' seams.
brisko::InstalledTools& ManagerTools();
