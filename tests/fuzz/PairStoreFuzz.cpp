// The port-pair tool's state file, read from any text. A damaged file must
// end in one std::runtime_error naming the file; a file that loads must hold
// unique, valid pairs in index order, and writing them back must give a file
// that loads as the same pairs.

#include <algorithm>
#include <set>
#include <stdexcept>

#include "FuzzCheck.h"
#include "PairStore.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

void CheckPairs(const std::vector<pairs::PortPair>& loaded) {
  std::set<std::string> names;
  for (const pairs::PortPair& pair : loaded) {
    Require(pairs::IsValidPortName(pair.portName), "every loaded port name is valid");
    Require(names.insert(pair.portName).second, "no port name is loaded twice");
  }
  const auto notRising = [](const pairs::PortPair& a, const pairs::PortPair& b) { return a.index >= b.index; };
  Require(std::ranges::adjacent_find(loaded, notRising) == loaded.end(),
          "the pairs load in strictly rising index order");
  Require(pairs::ParsePairs(pairs::FormatPairs(loaded), "pairs") == loaded,
          "the pairs written back load as the same pairs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<pairs::PortPair> loaded;
  try {
    loaded = pairs::ParsePairs(fuzz::TextOf(data, size), "pairs");
  } catch (const std::runtime_error& error) {
    const std::string_view message = error.what();
    Require(message.starts_with("cannot read pairs: ") && fuzz::HasNoControlCharacters(message),
            "a damaged file gives one line naming the file");
    return 0;
  }
  CheckPairs(loaded);
  return 0;
}
