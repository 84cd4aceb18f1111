#pragma once
// Lookups in a word table: a constexpr array of rows, each a value of an
// enumeration and the words that name it (BridgeProtocol.h, ConnectMode.h,
// PortDevice.h, BridgeState.h, DropReason.h). Each table keeps its own row
// type; these find a row by one of its fields, so that no table writes its
// own search loop.

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace brisko {

// The `wanted` field of the first row of `table` whose `key` field equals
// `value`; nullopt when no row has it. An empty text is a value like any
// other: a caller whose column may be empty (an alias) rules it out first.
template <class Row, std::size_t N, class Key, class Wanted>
constexpr std::optional<Wanted> LookUp(const std::array<Row, N>& table, Key Row::*key,
                                       const std::type_identity_t<Key>& value, Wanted Row::*wanted) {
  for (const Row& row : table) {
    if (row.*key == value) return row.*wanted;
  }
  return std::nullopt;
}

// True when each row's `value` field, an enumerator, equals the row's
// position: the value is then the index of its row.
template <class Row, std::size_t N, class Value>
constexpr bool InValueOrder(const std::array<Row, N>& table, Value Row::*value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table.at(i).*value) != i) return false;
  }
  return true;
}

}  // namespace brisko
