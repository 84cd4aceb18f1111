/*
 * Collapses a server's bytes into one short line in a single pass.
 */
#include "ServerWords.h"

#include <algorithm>

namespace brisko::hub {

namespace {

bool Printable(char c) { return c > ' ' && c < '\x7F'; }

bool Alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ServerWords(std::string_view bytes) {
  std::string words;
  bool gap = false;
  for (const char c : bytes) {
    if (!Printable(c)) {
      // A gap becomes a space only when a printable character follows, which trims both ends:
      // "\r\nin  use\r\n" gives "in use".
      gap = !words.empty();
      continue;
    }
    if (gap) words.push_back(' ');
    gap = false;
    words.push_back(c);
    if (words.size() > kServerWordsLimit) {
      // The 121st character triggers the cut: 117 are kept and the dots make it 120.
      words.resize(kServerWordsLimit - 3);
      return words + "...";
    }
  }
  return std::ranges::any_of(words, Alphanumeric) ? words : std::string();
}

}  // namespace brisko::hub
