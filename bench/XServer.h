#pragma once
// A private virtual X server (Xvfb) for the window start-up figures: black
// root (-br), so a window that has not painted yet reads as black.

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

}  // namespace brisko::bench
