/*
 * Cuts UTF-8 text by counting the bytes that start a character.
 */
#include "ShortText.h"

namespace brisko {

namespace {
bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }
}  // namespace

std::string_view CutToChars(std::string_view text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (IsContinuationByte(static_cast<unsigned char>(text[pos])) && pos > 0) continue;
    // Tested at the next character's start: "é1" cut to 1 keeps both bytes of é.
    if (chars == maxChars) return text.substr(0, pos);
    ++chars;
  }
  return text;
}

}  // namespace brisko
