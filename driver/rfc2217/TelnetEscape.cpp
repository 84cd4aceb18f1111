/*
 * Alternates between copying a run free of 255 and writing one doubled 255, until input or output
 * runs out; the counts returned tell the caller where to resume.
 */
#include "TelnetEscape.h"

#include <algorithm>
#include <cstring>

#include "Telnet.h"

namespace brisko::rfc2217 {

EscapeProgress Escape(std::span<const char> data, std::span<char> out) {
  EscapeProgress progress;
  // Runs without a 255 are copied whole: most data has few or none.
  while (progress.read < data.size() && progress.written < out.size()) {
    const std::size_t room = std::min(data.size() - progress.read, out.size() - progress.written);
    const char* const from = data.data() + progress.read;
    const void* const iac = std::memchr(from, telnet::kIac, room);
    const std::size_t run = iac == nullptr ? room : static_cast<std::size_t>(static_cast<const char*>(iac) - from);
    std::memcpy(out.data() + progress.written, from, run);
    progress.read += run;
    progress.written += run;
    if (iac == nullptr) continue;
    // The 255 stays unread when its pair does not fit: 'A', 255 into two bytes gives read 1,
    // written 1, and the next call starts at the 255.
    if (out.size() - progress.written < 2) break;
    out[progress.written++] = static_cast<char>(telnet::kIac);
    out[progress.written++] = static_cast<char>(telnet::kIac);
    ++progress.read;
  }
  return progress;
}

}  // namespace brisko::rfc2217
