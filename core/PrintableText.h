#pragma once
// Text from outside (an argument, a host name, a system error text) made
// safe to show on one line: every control character is written as \xHH
// ("\x0A" for a newline, "\x1B" for an escape), so it can neither split a
// line into two that look like others nor restyle a terminal. Bytes from
// 0x80 up stay as they are: they are the rest of UTF-8 text.

#include <string>
#include <string_view>

namespace brisko {

std::string Printable(std::string_view text);

}  // namespace brisko
