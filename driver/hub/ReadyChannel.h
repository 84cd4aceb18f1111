#pragma once
// The descriptor on which the hub's starter awaits its report (HubReport.h).
//
// A starter names it in BRISKO_READY_FD; a hub started by hand has none and
// reports nothing. The report goes out once, after everything is acquired
// and before anything is served, and the descriptor is closed with it: the
// starter reads to the end of the pipe.

#include "HubReport.h"
#include "UniqueFd.h"

namespace brisko::hub {

class ReadyChannel {
 public:
  // Takes the descriptor that BRISKO_READY_FD names when it is an open one
  // above the standard streams, makes it close-on-exec and removes the
  // variable, so nothing that the hub starts inherits either.
  static ReadyChannel FromEnvironment();

  // Writes `report` and closes the descriptor. False when a starter waits
  // but the report did not reach it (it stopped waiting and closed its
  // end); true when it did, or when there is nobody to tell.
  bool Send(const HubReport& report);

 private:
  explicit ReadyChannel(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace brisko::hub
