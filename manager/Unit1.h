#pragma once
// The manager's global model and its only routines on processes.
//
// `BridgeSlots` and `DebugMode` live for the whole run and are touched on the
// main thread only. `ExecuteTool` and `CheckHub` are the only places where
// the manager starts, finds or ends a process; both look for the tools in
// the folder "driver" beside the program (see ToolLocation for tests).

#include <string>
#include <string_view>

#include "BridgeRec.h"
#include "DriverTools.h"

// Slot 0: exchange record with the editor dialog; slots 1 to 10: the bridges.
extern brisko::TBridgeSlots BridgeSlots;

// Set once at start-up from the switch "mdebug"; shows the tools' output and
// the hub parameters before each start.
extern bool DebugMode;

// Where the tools are: the folder that holds "driver", and the hub's file name
// in it. By default the running program's own folder and the platform's hub
// name. Tests point it at a staged install, and give their fake hub a name of
// its own, so that they never find or end a hub that another program runs.
struct ToolLocation {
  std::string programFolder;  // empty: the folder of the running executable
  std::string hubToolName = std::string(brisko::kHubToolName);
};
void SetToolLocation(ToolLocation location);

// The command lines of the two tools: quoted path, then the arguments. The
// port-pair tool's argument text is separated by one blank; the hub
// parameters bring their own leading blank.
std::string PortPairToolCommand(std::string_view argumentText);
std::string HubCommand(std::string_view hubParams);

// Runs `commandLine` with the driver folder as working directory. wait=true:
// returns the tool's exit code (kToolNotStarted when it could not run) and
// shows the busy cursor meanwhile; the main thread takes no input until the
// tool ends. wait=false: 0 once the tool runs, kToolNotStarted otherwise.
brisko::ExitCode ExecuteTool(std::string_view commandLine, bool wait);

// terminate=false: whether a hub runs. terminate=true: ends the first hub
// found and tells whether that succeeded (false when none ran).
bool CheckHub(bool terminate);
