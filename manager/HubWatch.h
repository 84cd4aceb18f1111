#pragma once
// Following the hub that serves the bridges, while the window shows them
// running.
//
// The handle on the hub (a pidfd) turns readable the moment the hub ends,
// however it ends, kill -9 included, and a socket notifier on it wakes the
// event loop then and only then: nothing is polled while the hub runs.

#include <QSocketNotifier>
#include <functional>

#include "ProcessHandle.h"

class HubWatch {
 public:
  // Calls `onEnded` once, after `hub` has ended. The call comes from the
  // event loop, never from inside the notifier, so it may delete the watch;
  // a watch deleted before then calls nothing.
  HubWatch(brisko::ProcessHandle hub, std::function<void()> onEnded);

 private:
  brisko::ProcessHandle hub_;
  QSocketNotifier notifier_;
};
