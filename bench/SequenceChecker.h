#pragma once
// Checks one received stream of records (SequenceRecord) against its
// sender: every byte must sit at its own offset, after the bytes before it.
//
// The relay may drop bytes, each drop a run of consecutive ones; the checker
// places each received run where it belongs and counts the runs skipped
// (gaps). A byte that fits no place after the last one placed (changed,
// repeated or out of order) is misplaced: that is a fault, never a drop.
//
// A run that follows a gap is placed by a whole record among its first 16
// bytes. A run shorter than that between two gaps is placed by search, at
// the earliest offset where it fits before the run after it. Until 32 bytes
// follow a gap, they wait for more (or for Finish()).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brisko::bench {

class SequenceChecker {
 public:
  explicit SequenceChecker(std::uint8_t stream) : stream_(stream) {}

  // Bytes as they came; `sent` is how far the sender has got, so nothing
  // at or beyond it can have arrived.
  void Take(std::span<const std::byte> bytes, std::uint64_t sent);
  // No more bytes come: what waits is placed now, and the bytes sent after
  // the last one placed count as missing.
  void Finish(std::uint64_t sent);

  std::uint64_t received() const { return received_; }
  std::uint64_t missing() const { return missing_; }
  std::uint64_t gaps() const { return gaps_; }
  std::uint64_t misplaced() const { return misplaced_; }

 private:
  void Settle(std::uint64_t sent, bool final);
  std::size_t MatchLength(std::uint64_t offset, std::span<const std::byte> bytes, std::uint64_t sent) const;
  std::optional<std::uint64_t> AfterGap(std::span<const std::byte> bytes, std::uint64_t sent, bool final) const;
  std::optional<std::uint64_t> Anchored(std::span<const std::byte> bytes, std::uint64_t from, std::uint64_t sent) const;
  std::optional<std::uint64_t> Find(std::span<const std::byte> run, std::uint64_t from, std::uint64_t last) const;

  const std::uint8_t stream_;
  std::vector<std::byte> waiting_;  // received, not placed yet
  std::uint64_t next_ = 0;          // the offset the next byte has when nothing was dropped
  std::uint64_t received_ = 0;
  std::uint64_t missing_ = 0;
  std::uint64_t gaps_ = 0;
  std::uint64_t misplaced_ = 0;
};

}  // namespace brisko::bench
