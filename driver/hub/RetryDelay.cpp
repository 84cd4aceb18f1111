/*
 * Draws each wait uniformly between two ends that are clamped separately: a reconnect time of 150
 * ms gives 100 to 150 ms.
 */
#include "RetryDelay.h"

#include <algorithm>

namespace brisko::hub {

RetryDelay::RetryDelay(std::chrono::milliseconds reconnect, unsigned seed)
    : random_(seed), spread_(std::max(reconnect / 2, kFloor).count(), std::max(reconnect, kFloor).count()) {}

std::chrono::milliseconds RetryDelay::Next() { return std::chrono::milliseconds(spread_(random_)); }

}  // namespace brisko::hub
