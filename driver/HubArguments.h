#pragma once
// Reading the hub's argument vector into a HubConfig.
//
// The grammar is exactly the parameter text that the manager composes;
// anything outside it is refused before the hub opens anything.

#include <stdexcept>
#include <string>
#include <vector>

#include "HubConfig.h"

namespace brisko::hub {

// A text outside the grammar; what() is one line naming the offending argument.
class HubUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `args` excludes the program name.
HubConfig ParseHubArguments(const std::vector<std::string>& args);

}  // namespace brisko::hub
