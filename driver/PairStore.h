#pragma once
// The port pairs that the port-pair tool keeps, in one small state file.
//
// Writers take an exclusive lock and replace the file atomically (temporary
// file, fsync, rename), so concurrent runs lose nothing and a crash leaves
// the old or the new file, never a torn one. Readers need no lock.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PortPair.h"

namespace brisko::pairs {

// <StateFolder()>/pairs
std::string DefaultPairsFile();

class PairStore {
 public:
  explicit PairStore(std::string path);

  // The pairs, ordered by index; empty when the file does not exist.
  // Throws std::runtime_error naming the file when it cannot be read or parsed.
  std::vector<PortPair> Load() const;

  // Loads, lets `change` edit the pairs, and writes them back, all under the
  // exclusive lock. Throws std::runtime_error naming the file on failure.
  void Update(const std::function<void(std::vector<PortPair>&)>& change) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<PortPair> FindPair(const std::vector<PortPair>& pairs, unsigned index);

}  // namespace brisko::pairs
