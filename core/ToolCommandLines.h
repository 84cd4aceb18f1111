#pragma once
// The command lines with which our programs start the outside tools, and
// the folder each tool runs in. Pure: no I/O.
//
// A command line is the tool's path in double quotes followed by its
// arguments as one text, the form in which the manager stores the hub's
// command; the tool runner's splitter alone turns it into an argument vector.

#include <string>
#include <string_view>

namespace brisko {

struct ToolLaunch {
  std::string commandLine;
  std::string workingDir;
};

// The port-pair tool in the driver folder beside `programFolder`: its
// quoted path, one blank, then `argumentText`; run in the driver folder.
ToolLaunch PortPairToolLaunch(std::string_view programFolder, std::string_view argumentText);

// The command line of whoever starts the hub. The launcher's has always differed from
// the manager's in two ways that change nothing for the hub: one more blank
// between the quoted path and the parameters (which bring their own leading
// blank), and the driver folder written with a trailing separator.
enum class HubCommandStyle { Manager, Launcher };

// The hub named `hubToolName` in the driver folder beside `programFolder`,
// started with `params` (the stored hub parameter text), in `style`.
ToolLaunch HubLaunch(std::string_view programFolder, std::string_view hubToolName, std::string_view params,
                     HubCommandStyle style);

}  // namespace brisko
