#pragma once
// Strict decimal numbers as the command texts write them.
//
// Unlike the user-input conversions of IntText.h, nothing but the digits
// (and a leading minus sign for signed types) is accepted: no blanks, no
// plus sign, no hexadecimal, and the value must fit the type.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace brisko {

template <std::integral T>
std::optional<T> ParseDecimal(std::string_view text) {
  T value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace brisko
