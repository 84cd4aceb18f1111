// The store's integer conversion over any text, against plain oracles:
// - a value printed by std::to_string, or as its 32-bit pattern after "$",
//   converts back to itself, also after leading blanks;
// - a text of decimal digits with an optional minus converts as
//   std::from_chars reads it into a 32-bit integer;
// - "$" and hexadecimal digits convert as std::from_chars reads them into a
//   32-bit pattern;
// - the hexadecimal prefixes "$", "x", "X", "0x" and "0X" mean the same,
//   and so do a plus sign and none;
// - nothing converts with a trailing blank, and StrToInt and StrToIntDef
//   fail exactly where TryStrToInt fails, StrToInt naming the text.

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "IntText.h"
#include "UserError.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

template <typename T>
std::optional<T> FromChars(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool AllOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

void CheckPrintedValue(std::int32_t value) {
  Require(TryStrToInt(std::to_string(value)) == value, "a printed decimal value converts back");
  Require(TryStrToInt("  " + std::to_string(value)) == value, "leading blanks are skipped");
  std::array<char, 8> hex{};
  auto* const end = std::to_chars(hex.data(), hex.data() + hex.size(), static_cast<std::uint32_t>(value), 16).ptr;
  Require(TryStrToInt("$" + std::string(hex.data(), end)) == value, "a printed 32-bit pattern converts back");
}

void CheckText(std::string_view text) {
  const std::optional<std::int32_t> value = TryStrToInt(text);
  Require(StrToIntDef(text, 7) == value.value_or(7) && StrToIntDef(text, -7) == value.value_or(-7),
          "StrToIntDef falls back exactly where the conversion fails");
  try {
    Require(StrToInt(text) == value, "StrToInt converts what TryStrToInt converts");
  } catch (const UserError& error) {
    // what() is a C string: a NUL byte in the text ends the comparison, as it ends any display of it.
    Require(!value && std::strcmp(error.what(), NotAnIntegerMessage(text).c_str()) == 0,
            "StrToInt fails naming the text");
  }
  const std::string owned(text);
  const std::optional<std::int32_t> hex = TryStrToInt("$" + owned);
  for (const char* prefix : {"x", "X", "0x", "0X"}) {
    Require(TryStrToInt(prefix + owned) == hex, "every hexadecimal prefix means the same");
  }
  if (!text.starts_with(' ') && !text.starts_with('+') && !text.starts_with('-')) {
    Require(TryStrToInt("+" + owned) == value, "a plus sign changes nothing");
  }
  Require(!TryStrToInt(owned + " "), "a trailing blank never converts");
  constexpr std::string_view kDigits = "0123456789";
  const std::string_view unsigned_part = text.starts_with('-') ? text.substr(1) : text;
  if (AllOf(unsigned_part, kDigits)) {
    Require(value == FromChars<std::int32_t>(text, 10), "decimal digits convert as from_chars reads them");
  }
  if (text.starts_with('$') && AllOf(text.substr(1), "0123456789abcdefABCDEF")) {
    const auto pattern = FromChars<std::uint32_t>(text.substr(1), 16);
    Require(value == (pattern ? std::optional(static_cast<std::int32_t>(*pattern)) : std::nullopt),
            "hexadecimal digits convert as from_chars reads their 32-bit pattern");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(std::int32_t)) {
    std::int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    CheckPrintedValue(value);
  }
  CheckText(fuzz::TextOf(data, size));
  return 0;
}
