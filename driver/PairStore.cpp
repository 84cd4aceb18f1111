#include "PairStore.h"

#include <stdexcept>

namespace brisko::pairs {

// Placeholder until the pair tool lands.
std::string DefaultPairsFile() { return {}; }
PairStore::PairStore(std::string path) : path_(std::move(path)) {}
std::vector<PortPair> PairStore::Load() const { return {}; }
void PairStore::Update(const std::function<void(std::vector<PortPair>&)>&) const {
  throw std::runtime_error("pair store not built yet");
}
std::optional<PortPair> FindPair(const std::vector<PortPair>&, unsigned) { return std::nullopt; }

}  // namespace brisko::pairs
