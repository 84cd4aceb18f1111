/*
 * Adds the closing full stop, judging by the last byte alone.
 */
#include "ErrorBoxText.h"

namespace brisko {

std::string WithClosingFullStop(std::string text) {
  // Compared unsigned, as a plain char beyond ASCII may be negative.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace brisko
