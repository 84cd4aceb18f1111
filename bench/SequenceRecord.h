#pragma once
// The soak run's data: each stream is an endless run of 8-byte records,
// [stream id][counter, 4 bytes little-endian][check, 3 bytes], counter
// 0, 1, 2, ... so the byte at any offset of any stream is known in advance.
//
// A receiver can therefore say where every byte it got belongs: the check
// ties a record to its stream and counter, so a run of received bytes that
// holds one whole record is placed without doubt, and a stray or changed
// byte matches nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brisko::bench {

inline constexpr std::size_t kRecordSize = 8;

using Record = std::array<std::byte, kRecordSize>;

Record RecordOf(std::uint8_t stream, std::uint32_t counter);

// The bytes of `stream` from `offset` on, as many as `out` holds.
void StreamBytes(std::uint8_t stream, std::uint64_t offset, std::span<std::byte> out);

// The counter of `bytes` when they are a whole, valid record of `stream`.
std::optional<std::uint32_t> CounterOf(std::uint8_t stream, std::span<const std::byte, kRecordSize> bytes);

}  // namespace brisko::bench
