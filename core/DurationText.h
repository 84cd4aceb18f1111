#pragma once
// Durations in the messages' words. Two rules, each for its own kind of
// duration: a bound is told as it was set, a wait still to come is never
// told as shorter than it is.

#include <chrono>
#include <string>

namespace brisko {

// A time bound as it was set: "1 s" for whole seconds, else "250 ms".
std::string BoundText(std::chrono::milliseconds bound);

// A wait still to come, in whole seconds rounded up ("3 s" for 2001 ms), so
// that a retry due in 300 ms is not announced as due in 0 s.
std::string SecondsLeftText(std::chrono::milliseconds left);

}  // namespace brisko
