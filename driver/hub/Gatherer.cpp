#include "Gatherer.h"

#include <algorithm>

namespace brisko::hub {

// A negative delay counts as 0.
Gatherer::Gatherer(std::chrono::milliseconds delay) : delay_(std::max(delay, std::chrono::milliseconds(0))) {}

}  // namespace brisko::hub
