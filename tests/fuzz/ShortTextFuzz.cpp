// Cutting a text to a number of characters, over any bytes: the first byte
// is the capacity, the rest the text. The cut is a prefix of at most that
// many characters, as long as the capacity allows, and never ends inside a
// UTF-8 sequence: the byte after it is never a continuation byte (unless the
// text starts with one), so valid UTF-8 stays valid.

#include "FuzzCheck.h"
#include "ShortText.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// Characters as the cut counts them: every byte that does not continue a
// sequence, and a continuation byte at the very start.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) count += (pos == 0 || !IsContinuation(text[pos])) ? 1 : 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = data[0];
  const std::string_view text = fuzz::TextOf(data + 1, size - 1);
  const std::string_view cut = CutToChars(text, capacity);
  Require(cut.data() == text.data() && cut.size() <= text.size(), "the cut is a prefix of the text");
  Require(CharacterCount(cut) <= capacity, "the cut holds at most the capacity");
  if (cut.size() < text.size()) {
    Require(CharacterCount(cut) == capacity, "a text is cut only when it holds more than the capacity");
    Require(cut.empty() || !IsContinuation(text[cut.size()]), "a cut never splits a sequence");
  }
  return 0;
}
