// The change journal's text, read from any bytes (a torn write, a hand
// edit, another program's file). It names pair 0 (any pair may be out of
// step) or a pair from 1 to 255, never another; and a journal written for a
// pair, whatever the words of what was being done, reads back as that pair.

#include "ChangeJournal.h"
#include "FuzzCheck.h"

using brisko::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brisko::fuzz::TextOf(data, size);
  Require(brisko::ParseJournal(text) <= 255, "a journal names pair 0 (any) or one of 1 to 255");
  if (size == 0) return 0;
  // The first byte as the pair, the rest as what was being done.
  const unsigned pair = data[0] == 0 ? 1U : data[0];
  Require(brisko::ParseJournal(brisko::FormatJournal(pair, text.substr(1))) == pair,
          "a journal written for a pair reads back as that pair");
  return 0;
}
