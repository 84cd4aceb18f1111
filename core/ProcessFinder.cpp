#include "ProcessFinder.h"

namespace brisko {

// Placeholder until the runner lands.
std::uint32_t FindProcessByName(std::string_view, const std::string&) { return 0; }
bool CheckHubProcess(bool, std::string_view) { return false; }

}  // namespace brisko
