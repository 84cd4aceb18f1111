/*
 * Translates between octets and words, so that tests can write and compare telnet streams as text.
 * Both directions share one table of names for 240 to 255. Quoted text comes back from Spell as
 * numbers, so the two are not exact inverses on words.
 */
#include "TelnetText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace brisko::rfc2217::test {

namespace {

// Indexed by the byte less 240.
constexpr std::array<std::string_view, 16> kNames = {"SE", "NOP", "DM", "BRK",  "IP",   "AO", "AYT",  "EC",
                                                     "EL", "GA",  "SB", "WILL", "WONT", "DO", "DONT", "IAC"};

}  // namespace

std::string Bytes(std::string_view words) {
  std::string bytes;
  while (!words.empty()) {
    const std::size_t blank = words.find(' ');
    const std::string_view word = words.substr(0, blank);
    words = blank == std::string_view::npos ? std::string_view{} : words.substr(blank + 1);
    if (word.empty()) continue;
    // Words are split at blanks first, so quoted text cannot hold one. The size check keeps a lone
    // quote from counting as both ends.
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
      bytes += word.substr(1, word.size() - 2);
      continue;
    }
    if (const auto* name = std::ranges::find(kNames, word); name != kNames.end()) {
      // WILL stands at index 11 and gives 251.
      bytes.push_back(static_cast<char>(240 + (name - kNames.begin())));
      continue;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Comparing `end` refuses a word such as "12x", whose start alone would parse.
    if (error != std::errc{} || end != word.data() + word.size() || value > 255) {
      ADD_FAILURE() << "not a byte word: '" << word << "'";
      continue;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::string Spell(std::string_view bytes) {
  std::string words;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (!words.empty()) words += ' ';
    words += value >= 240 ? std::string(kNames[value - 240]) : std::to_string(value);
  }
  return words;
}

}  // namespace brisko::rfc2217::test
