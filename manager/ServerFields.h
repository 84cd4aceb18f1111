#pragma once
// The rules for the server fields of a bridge, as the editor takes them back.
//
// Both texts end up in the hub's command line: the IP text is placed there as
// it stands, and the port after it. A blank or a double quote in the IP text
// would split or re-quote that command line and hand the hub options of the
// user's making; a port outside 1 to 65535 is no TCP port, and one of 0 or
// less also marks the bridge's slot as free, so the bridge would be lost at
// the next save. Both are refused before they reach the record.

#include <cstdint>
#include <string>
#include <string_view>

namespace brisko {

inline constexpr std::int32_t kLowestServerPort = 1;
inline constexpr std::int32_t kHighestServerPort = 65535;

// `text` unchanged; throws UserError when it holds a blank, a double quote or
// an ASCII control character. Host names and any other text are accepted:
// the hub resolves them.
std::string CheckedServerIP(std::string_view text);

// The port that `text` converts to strictly (see StrToInt); throws UserError
// with the integer conversion's message when it does not convert, and with a
// server port message when the value lies outside 1 to 65535.
std::int32_t CheckedServerPort(std::string_view text);

}  // namespace brisko
