/*
 * Checks the editor's two server texts, returning the usable value or throwing a UserError that
 * quotes the text.
 */
#include "ServerFields.h"

#include <algorithm>

#include "IntText.h"
#include "UserError.h"

namespace brisko {

namespace {

bool BreaksCommandLine(char c) {
  // Where char is signed, the bytes of UTF-8 letters are negative and would count as below 0x20
  // without this cast.
  const auto code = static_cast<unsigned char>(c);
  return c == ' ' || c == '"' || code < 0x20 || code == 0x7F;
}

}  // namespace

std::string CheckedServerIP(std::string_view text) {
  if (std::ranges::any_of(text, BreaksCommandLine)) {
    throw UserError(
        "'" + std::string(text) +
        "' is not a valid server IP address: it may not contain blanks, double quotes or control characters");
  }
  return std::string(text);
}

std::int32_t CheckedServerPort(std::string_view text) {
  const std::int32_t port = StrToInt(text);
  // "0" and "65536" both convert, so only this range check refuses them.
  if (port < kLowestServerPort || port > kHighestServerPort) {
    throw UserError("'" + std::string(text) + "' is not a valid server port: use " + std::to_string(kLowestServerPort) +
                    " to " + std::to_string(kHighestServerPort));
  }
  return port;
}

}  // namespace brisko
