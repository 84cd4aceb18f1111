#pragma once
// A first-in first-out queue of bytes that takes from its front without
// moving what follows each time (it compacts once half of it is taken).

#include <cstddef>
#include <string>
#include <string_view>

namespace brisko::cuse {

class ByteQueue {
 public:
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  void Append(std::string_view bytes) { data_.append(bytes); }
  // Removes up to `count` bytes from the front and returns them.
  std::string Take(std::size_t count);
  void Clear() {
    data_.clear();
    head_ = 0;
  }

 private:
  std::string data_;
  std::size_t head_ = 0;
};

inline std::string ByteQueue::Take(std::size_t count) {
  const std::size_t n = count < size() ? count : size();
  std::string front = data_.substr(head_, n);
  head_ += n;
  if (head_ == data_.size()) {
    Clear();
  } else if (head_ > data_.size() / 2) {
    data_.erase(0, head_);
    head_ = 0;
  }
  return front;
}

}  // namespace brisko::cuse
