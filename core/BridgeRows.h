#pragma once
// The rows of the bridge list, as the manager's main window shows them and
// brisko lists them: one row per bridge loaded or added, kept in the list's
// order (ListOrder.h) after every change, since the hub numbers its ports by
// row position.
//
// A row is tied to its slot by its port name alone (FindBridgeSlot), and may
// outlive its slot: a listed bridge with server port 0 leaves its slot free,
// and a newer bridge may take it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeRec.h"

namespace brisko {

struct BridgeRow {
  std::string portName;  // the caption: the bridge's COM
  std::string serverIp;
  std::int32_t serverPort = 0;
  std::string name;
  bool operator==(const BridgeRow&) const = default;
};

class BridgeRows {
 public:
  const std::vector<BridgeRow>& rows() const { return rows_; }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  void Clear() { rows_.clear(); }

  // Adds a row showing `bridge`, sorted into place after any row with an
  // equal port name.
  void Add(const TBridgeRec& bridge);

  // The position of the first row whose port name is `portName` (byte for
  // byte), or nullopt.
  std::optional<std::size_t> Find(std::string_view portName) const;

  // Rewrites the row at `position` from `bridge` and sorts the rows again.
  void Set(std::size_t position, const TBridgeRec& bridge);

  void Remove(std::size_t position);

  // The port names in list order.
  std::vector<std::string> Captions() const;

 private:
  std::vector<BridgeRow> rows_;
};

}  // namespace brisko
