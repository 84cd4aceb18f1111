#pragma once
// Watches an X display for the first top-level window that a program maps
// and for the first time it shows painted content.
//
// The watcher listens to the root window's substructure (MapNotify of every
// top-level window) and then reads the middle row of the mapped window until
// a pixel is not black: windows of the toolkit have no background of their
// own, so before the program paints they show the black root beneath.

#include <cstdint>
#include <memory>
#include <string>

#include "FdIo.h"

namespace brisko::bench {

struct FirstPaint {
  Clock::time_point mapped;
  Clock::time_point painted;
};

class PaintWatcher {
 public:
  // Connects to `display`. Throws std::runtime_error when it cannot.
  explicit PaintWatcher(const std::string& display);
  ~PaintWatcher();
  PaintWatcher(const PaintWatcher&) = delete;
  PaintWatcher& operator=(const PaintWatcher&) = delete;

  // Waits for the next top-level window of at least 50×50 pixels to be
  // mapped and painted. Throws std::runtime_error at the deadline.
  FirstPaint WaitForFirstPaint(Clock::time_point deadline);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace brisko::bench
