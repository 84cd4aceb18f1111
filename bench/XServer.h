#pragma once
// A private virtual X server (Xvfb) for the window start-up figures: black
// root (-br), so a window that has not painted yet reads as black.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ChildProcess.h"

namespace brisko::bench {

class XServer {
 public:
  // Starts Xvfb on a free display and waits until it accepts clients.
  // Throws std::runtime_error when it cannot.
  explicit XServer(const std::string& logFile);

  // e.g. ":5"
  const std::string& display() const { return display_; }

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

// The environment for a Qt program of ours on `display`: private config,
// state and runtime folders under `folder` (made here) and its ports in
// `folder`/ports, where a relay staged in `folder` publishes them.
std::map<std::string, std::string> QtEnvironment(const std::filesystem::path& folder, const std::string& display);

}  // namespace brisko::bench
