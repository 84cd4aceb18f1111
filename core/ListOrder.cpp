/*
 * Compares two texts in one pass, where a difference beyond case decides at once, then the length,
 * and case last.
 */
#include "ListOrder.h"

#include <algorithm>

namespace brisko {

namespace {

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

unsigned char Folded(unsigned char c) { return IsUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// -1/0/1 of two values.
int Sign(int difference) { return difference > 0 ? 1 : difference < 0 ? -1 : 0; }

}  // namespace

int CompareAnsi(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  int caseTie = 0;  // decided by the first letter that differs only in case
  for (std::size_t i = 0; i < common; ++i) {
    // Unsigned, so that bytes from 0x80 sort after ASCII.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (Folded(x) != Folded(y)) return Sign(Folded(x) - Folded(y));
    // Only remembered, as later bytes outweigh case: "COM2" comes before "com3", yet "com3" before
    // "COM3".
    if (caseTie == 0 && x != y) caseTie = IsLower(x) ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return caseTie;
}

}  // namespace brisko
