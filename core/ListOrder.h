#pragma once
// The order in which the main window lists its bridges.
//
// It is the order of the system's ANSI string comparison on the texts the
// list holds (port names such as "COM3"): plain text order, so "COM10" comes
// before "COM2"; ASCII letters compare without regard to case first, and
// only when two texts are equal that way does lower case come before upper
// case, at the first letter where they differ. Other bytes compare by value.
// The hub numbers its ports by list position, so this order is part of the
// stored hub command and must not change.

#include <string_view>

namespace brisko {

// Negative when `a` comes before `b`, 0 when the texts are the same byte for
// byte, positive when `a` comes after `b`.
int CompareAnsi(std::string_view a, std::string_view b);

}  // namespace brisko
