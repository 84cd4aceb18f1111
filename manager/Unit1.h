#pragma once
// The manager's routines on processes.
//
// The manager runs the tools of the folder "driver" beside the program, and
// finds its hub by the hub's file name, through ManagerTools (see
// ToolLocation for tests). While it waits for the port-pair tool, the busy
// cursor shows and the main thread takes no input.

#include <string>

#include "DriverTools.h"
#include "InstalledTools.h"

// Where the tools are: the folder that holds "driver", and the hub's file name
// in it. By default the running program's own folder and the platform's hub
// name. Tests point it at a staged install, and give their fake hub a name of
// its own, so that they never find or end a hub that another program runs.
struct ToolLocation {
  std::string programFolder;  // empty: the folder of the running executable
  std::string hubToolName = std::string(brisko::kHubToolName);
};
void SetToolLocation(ToolLocation location);

// The tools where SetToolLocation says, as the flows' seams.
brisko::InstalledTools& ManagerTools();

// terminate=false: whether a hub runs. terminate=true: ends the first hub
// found and tells whether that succeeded (false when none ran).
bool CheckHub(bool terminate);

// Begins, on a thread of its own, the search for a running hub that the
// main window makes at start-up: the search reads every process's entry
// in /proc, and so runs while Qt starts instead of before the first paint.
// Call once, before the main window exists and with the tools where they
// will stay.
void BeginHubCheck();

// The main window's hub: ManagerTools(), except that the first question
// whether a hub runs takes the answer of the search that BeginHubCheck
// began, if any.
brisko::HubControl& ManagerHub();
