// brisko-pairs: keeps the port pairs that the hub publishes (see PairsTool.h).
#include <iostream>
#include <span>

#include "PairsTool.h"

int main(int argc, char** argv) {
  const std::span<char*> all(argv, static_cast<std::size_t>(argc));
  const std::vector<std::string> args(all.begin() + 1, all.end());
  using namespace brisko::pairs;
  return RunPairsTool(args, PairStore(DefaultPairsFile()), KeeperInStep, std::cout, std::cerr);
}
