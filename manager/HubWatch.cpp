#include "HubWatch.h"

#include <utility>

HubWatch::HubWatch(brisko::ProcessHandle hub, std::function<void()> onEnded)
    : hub_(std::move(hub)), notifier_(hub_.fd(), QSocketNotifier::Read) {
  // An ended process's handle stays readable: one call is all there is to say.
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { notifier_.setEnabled(false); });
  // Queued, so that the call comes from the event loop; a watch deleted
  // before then takes the queued call along.
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, std::move(onEnded), Qt::QueuedConnection);
}
