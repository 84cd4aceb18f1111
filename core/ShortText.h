#pragma once
// A text of bounded length, as the bridge record keeps it.
//
// The capacity counts characters. Texts are UTF-8, so a character is a
// code point: a longer text is cut after its first `Capacity` code points,
// never inside a multi-byte sequence, and without any error.

#include <cstddef>
#include <string>
#include <string_view>

namespace brisko {

// The longest prefix of `text` that holds at most `maxChars` code points.
// A continuation byte is counted with the character before it, so a cut
// never splits a sequence even in malformed text.
std::string_view CutToChars(std::string_view text, std::size_t maxChars);

template <std::size_t Capacity>
class ShortText {
 public:
  ShortText() = default;
  ShortText(std::string_view text) : text_(CutToChars(text, Capacity)) {}  // NOLINT: implicit by design
  ShortText(const char* text) : ShortText(std::string_view(text)) {}      // NOLINT
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}  // NOLINT

  static constexpr std::size_t capacity() { return Capacity; }
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  operator std::string_view() const { return text_; }  // NOLINT

  bool operator==(const ShortText&) const = default;
  bool operator==(std::string_view other) const { return text_ == other; }

 private:
  std::string text_;
};

}  // namespace brisko
