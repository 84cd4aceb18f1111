#include "SequenceChecker.h"

#include <algorithm>
#include <array>

#include "SequenceRecord.h"

namespace brisko::bench {

namespace {

// Two whole records at any alignment: enough to place a run for sure.
constexpr std::size_t kSure = 2 * kRecordSize;
// How far past the last byte placed a short run is looked for: more than
// any gap of a run that moves a few tens of KiB/s through 16 KiB buffers.
constexpr std::uint64_t kSearchReach = std::uint64_t{8} << 20U;
constexpr std::size_t kBlock = 4096;

}  // namespace

void SequenceChecker::Take(std::span<const std::byte> bytes, std::uint64_t sent) {
  received_ += bytes.size();
  waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
  Settle(sent, false);
}

void SequenceChecker::Finish(std::uint64_t sent) {
  Settle(sent, true);
  if (sent > next_) {
    missing_ += sent - next_;
    ++gaps_;
    next_ = sent;
  }
}

void SequenceChecker::Settle(std::uint64_t sent, bool final) {
  std::size_t used = 0;
  while (used < waiting_.size()) {
    const auto rest = std::span<const std::byte>(waiting_).subspan(used);
    if (const std::size_t matched = MatchLength(next_, rest, sent); matched > 0) {
      next_ += matched;
      used += matched;
      continue;
    }
    // A short run is told from what follows it: wait for that.
    if (!final && rest.size() < 2 * kSure) break;
    if (const auto at = AfterGap(rest, sent, final)) {
      missing_ += *at - next_;
      ++gaps_;
      next_ = *at;
      continue;
    }
    ++misplaced_;
    ++used;
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(used));
}

// How many of `bytes` are the stream's own from `offset` on.
std::size_t SequenceChecker::MatchLength(std::uint64_t offset, std::span<const std::byte> bytes,
                                         std::uint64_t sent) const {
  const std::size_t limit =
      offset >= sent ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), sent - offset));
  std::array<std::byte, kBlock> expected{};
  std::size_t done = 0;
  while (done < limit) {
    const std::size_t count = std::min(kBlock, limit - done);
    StreamBytes(stream_, offset + done, std::span(expected).first(count));
    const auto differ = std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(count),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(done));
    const auto same = static_cast<std::size_t>(differ.first - expected.begin());
    done += same;
    if (same < count) break;
  }
  return done;
}

// Where a run that follows a gap starts: found from a whole record in its
// first bytes; else it is a short run, and what follows it (after another
// gap) is found so, or it is the last run of all.
std::optional<std::uint64_t> SequenceChecker::AfterGap(std::span<const std::byte> bytes, std::uint64_t sent,
                                                       bool final) const {
  if (const auto at = Anchored(bytes, next_ + 1, sent)) return at;
  for (std::size_t length = 1; length < std::min(bytes.size() + 1, kSure); ++length) {
    // The run must end before the next one starts, a gap between them.
    std::optional<std::uint64_t> end;
    if (length < bytes.size()) {
      end = Anchored(bytes.subspan(length), next_ + length + 2, sent);
      if (end) *end -= 1;
    } else if (final) {
      end = sent;
    }
    if (!end || *end < next_ + 1 + length) continue;
    if (const auto at = Find(bytes.first(length), next_ + 1, *end - length)) return at;
  }
  return std::nullopt;
}

// The offset, at `from` or later, of `bytes` when one of their first 16
// holds a whole record that places them all.
std::optional<std::uint64_t> SequenceChecker::Anchored(std::span<const std::byte> bytes, std::uint64_t from,
                                                       std::uint64_t sent) const {
  const auto head = bytes.first(std::min(bytes.size(), kSure));
  for (std::size_t skew = 0; skew < kRecordSize && skew + kRecordSize <= head.size(); ++skew) {
    const auto counter = CounterOf(stream_, head.subspan(skew).first<kRecordSize>());
    if (!counter) continue;
    const std::uint64_t recordAt = std::uint64_t{*counter} * kRecordSize;
    if (recordAt < skew || recordAt - skew < from) continue;
    if (MatchLength(recordAt - skew, head, sent) == head.size()) return recordAt - skew;
  }
  return std::nullopt;
}

// The earliest offset in [from, last] where all of `run` is the stream's
// own: a short run holds no whole record to go by.
std::optional<std::uint64_t> SequenceChecker::Find(std::span<const std::byte> run, std::uint64_t from,
                                                   std::uint64_t last) const {
  last = std::min(last, from + kSearchReach);
  std::array<std::byte, kBlock + kSure> window{};
  for (std::uint64_t start = from; start <= last; start += kBlock) {
    const auto starts = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, last - start + 1));
    StreamBytes(stream_, start, std::span(window).first(starts + run.size()));
    auto* const end = window.begin() + static_cast<std::ptrdiff_t>(starts + run.size());
    auto* const found = std::search(window.begin(), end, run.begin(), run.end());
    if (found != end) return start + static_cast<std::uint64_t>(found - window.begin());
  }
  return std::nullopt;
}

}  // namespace brisko::bench
