#pragma once
// What a device server sends as text, made fit for a status line and a log
// line: a banner, or a busy server's "Port already in use".

#include <cstddef>
#include <string>
#include <string_view>

namespace brisko::hub {

inline constexpr std::size_t kServerWordsLimit = 120;

// The printable ASCII of `bytes` on one line: each run of other bytes (line
// ends, controls, bytes of other encodings) becomes one space, the ends
// are trimmed, and beyond kServerWordsLimit the text is cut with "...".
// Empty when no letter or digit is left: binary data says nothing.
std::string ServerWords(std::string_view bytes);

}  // namespace brisko::hub
