#pragma once
// What the fuzz targets share: the fuzzer's bytes as text, and a property
// check that stops the run naming the property. libFuzzer takes the abort
// for a crash and keeps the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace brisko::fuzz {

inline std::string_view TextOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void Require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

// True when `text` has no byte below the blank and no DEL, so that it prints
// as one line of a log or a terminal, whatever outside input it quotes.
inline bool HasNoControlCharacters(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace brisko::fuzz
