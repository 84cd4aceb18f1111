/*
 * Keeps the list rows sorted by port name after each change. Callers get a position from Find and
 * pass it to Set or Remove; any change may move rows, so a position must not be kept across one.
 */
#include "BridgeRows.h"

#include <algorithm>
#include <iterator>

#include "ListOrder.h"

namespace brisko {

namespace {

BridgeRow RowOf(const TBridgeRec& bridge) {
  return {bridge.COM.str(), bridge.IP.str(), bridge.Port, bridge.Name.str()};
}

bool ComesBefore(const BridgeRow& a, const BridgeRow& b) { return CompareAnsi(a.portName, b.portName) < 0; }

auto At(std::vector<BridgeRow>& rows, std::size_t position) {
  return std::next(rows.begin(), static_cast<std::ptrdiff_t>(position));
}

}  // namespace

void BridgeRows::Add(const TBridgeRec& bridge) {
  BridgeRow row = RowOf(bridge);
  // upper_bound puts a duplicate name after the older ones, and needs rows_ sorted already.
  // std::move is only a cast here, so the search still reads an intact row.
  rows_.insert(std::upper_bound(rows_.begin(), rows_.end(), row, ComesBefore), std::move(row));
}

std::optional<std::size_t> BridgeRows::Find(std::string_view portName) const {
  const auto found = std::ranges::find(rows_, portName, &BridgeRow::portName);
  if (found == rows_.end()) return std::nullopt;
  return static_cast<std::size_t>(std::distance(rows_.begin(), found));
}

// A stable sort, as the list's own: rows with equal port names keep their order.
void BridgeRows::Set(std::size_t position, const TBridgeRec& bridge) {
  *At(rows_, position) = RowOf(bridge);
  std::stable_sort(rows_.begin(), rows_.end(), ComesBefore);
}

// `position` must be below size(), since erasing at end() is undefined; the rows after it move up
// by one.
void BridgeRows::Remove(std::size_t position) { rows_.erase(At(rows_, position)); }

std::vector<std::string> BridgeRows::Captions() const {
  std::vector<std::string> captions;
  captions.reserve(rows_.size());
  for (const BridgeRow& row : rows_) captions.push_back(row.portName);
  return captions;
}

}  // namespace brisko
