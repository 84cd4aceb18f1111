/*
 * Keeps command bytes in their places among the program's bytes by storing gaps between entries.
 * dataAhead_ is the sum of those gaps, so whatever changes one must change both. Sent may follow
 * only a non-empty Due, as it takes from the front entry.
 */
#include "CommandQueue.h"

#include <algorithm>

namespace brisko::hub {

void CommandQueue::Add(std::string_view bytes, std::size_t dataBefore) {
  if (bytes.empty()) return;
  size_ += bytes.size();
  if (!entries_.empty() && dataBefore <= dataAhead_) {
    entries_.back().bytes += bytes;
    return;
  }
  // Adds at 3 and then at 5 store gaps 3 and 2, so DataSent has to lower only the front one.
  entries_.push_back({dataBefore - dataAhead_, std::string(bytes)});
  dataAhead_ = dataBefore;
}

void CommandQueue::Clear() {
  entries_.clear();
  size_ = 0;
  dataAhead_ = 0;
}

std::optional<std::size_t> CommandQueue::DataAllowed() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.front().dataBefore;
}

std::string_view CommandQueue::Due() const {
  if (entries_.empty() || entries_.front().dataBefore > 0) return {};
  return entries_.front().bytes;
}

void CommandQueue::Sent(std::size_t count) {
  if (count == 0) return;
  Entry& front = entries_.front();
  front.bytes.erase(0, count);
  size_ -= count;
  if (front.bytes.empty()) entries_.pop_front();
  if (entries_.empty()) dataAhead_ = 0;
}

void CommandQueue::DataSent(std::size_t count) {
  if (entries_.empty()) return;
  const std::size_t taken = std::min(count, entries_.front().dataBefore);
  entries_.front().dataBefore -= taken;
  dataAhead_ -= taken;
}

}  // namespace brisko::hub
