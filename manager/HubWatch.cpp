#include "HubWatch.h"

#include <utility>

HubWatch::HubWatch(brisko::ProcessHandle hub, std::function<void()> onEnded)
    : hub_(std::move(hub)), notifier_(hub_.fd(), QSocketNotifier::Read) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this, onEnded = std::move(onEnded)] {
    // An ended process's handle stays readable: one call is all there is to say.
    notifier_.setEnabled(false);
    QMetaObject::invokeMethod(&notifier_, onEnded, Qt::QueuedConnection);
  });
}
