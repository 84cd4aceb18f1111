#pragma once
// The flows' seam to the port-pair tool.

#include <string_view>

#include "DriverTools.h"

namespace brisko {

class PortPairTool {
 public:
  virtual ~PortPairTool() = default;

  // Runs the tool with `argumentText` (an install, change or remove text)
  // and waits for its end. `showOutput`: the tool's output reaches the user
  // (debug mode) instead of being discarded.
  virtual ToolResult Run(std::string_view argumentText, bool showOutput) = 0;
};

}  // namespace brisko
