/*
 * Builds what is needed to launch a tool from the program folder: the quoted tool path with its
 * arguments, and the folder that DriverDirOf gives.
 */
#include "ToolCommandLines.h"

#include "DriverTools.h"

namespace brisko {

ToolLaunch PortPairToolLaunch(std::string_view programFolder, std::string_view argumentText) {
  return {QuotedCommand(ToolPathOf(programFolder, kPortPairToolName), " " + std::string(argumentText)),
          DriverDirOf(programFolder)};
}

ToolLaunch HubLaunch(std::string_view programFolder, std::string_view hubToolName, std::string_view params,
                     HubCommandStyle style) {
  const bool launcher = style == HubCommandStyle::Launcher;
  // Only the launcher style gets a space put before the parameters; otherwise they are passed on
  // exactly as given.
  const std::string arguments = launcher ? " " + std::string(params) : std::string(params);
  return {QuotedCommand(ToolPathOf(programFolder, hubToolName), arguments), DriverDirOf(programFolder, launcher)};
}

}  // namespace brisko
