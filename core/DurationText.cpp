/*
 * Turns millisecond counts into short texts with a unit.
 */
#include "DurationText.h"

namespace brisko {

std::string BoundText(std::chrono::milliseconds bound) {
  // 2000 gives "2 s", 1500 gives "1500 ms".
  return bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                   : std::to_string(bound.count()) + " ms";
}

std::string SecondsLeftText(std::chrono::milliseconds left) {
  // Exact seconds stay: 2000 + 999 still divides to 2.
  return std::to_string((left.count() + 999) / 1000) + " s";
}

}  // namespace brisko
