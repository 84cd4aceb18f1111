/*
 * Reads an integer text in one pass: blanks, sign and base prefix are taken off the front of the
 * view, then the digits are gathered under a limit set by base and sign. StrToInt and StrToIntDef
 * rest on TryStrToInt and differ only in what they make of a failure.
 */
#include "IntText.h"

#include <limits>

#include "UserError.h"

namespace brisko {

namespace {

std::optional<unsigned> DigitValue(char c, unsigned base) {
  unsigned value = 0;
  if (c >= '0' && c <= '9') {
    value = static_cast<unsigned>(c - '0');
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = static_cast<unsigned>(c - 'a' + 10);
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = static_cast<unsigned>(c - 'A' + 10);
  } else {
    return std::nullopt;
  }
  return value;
}

// Strips a hexadecimal prefix, if any, and tells the base of what is left.
unsigned TakeBase(std::string_view& text) {
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    text.remove_prefix(1);
    return 16;
  }
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    return 16;
  }
  return 10;
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  bool negative = false;
  if (text.starts_with('-') || text.starts_with('+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const unsigned base = TakeBase(text);
  // A sign or prefix without digits, such as "-" or "$", ends here; the loop below would otherwise
  // give 0 for it.
  if (text.empty()) return std::nullopt;

  // Decimal may reach 2^31 for the negative limit; hexadecimal is a 32-bit pattern.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFULL : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const auto digit = DigitValue(c, base);
    if (!digit) return std::nullopt;
    magnitude = magnitude * base + *digit;
    // Checked after each digit, so magnitude never exceeds 32 bits before the next step and cannot
    // overflow, however long the text.
    if (magnitude > limit) return std::nullopt;
  }
  // Negation is two's complement: for "-5" the low 32 bits are 0xFFFFFFFB, which is -5.
  // Hexadecimal takes a sign too, so "-$FFFFFFFF" gives 1.
  const auto pattern = static_cast<std::uint32_t>(negative ? (~magnitude + 1) : magnitude);
  return static_cast<std::int32_t>(pattern);
}

std::int32_t StrToInt(std::string_view text) {
  if (const auto value = TryStrToInt(text)) return *value;
  throw UserError(NotAnIntegerMessage(text));
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) { return TryStrToInt(text).value_or(fallback); }

std::string NotAnIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

}  // namespace brisko
