#include "HubArguments.h"

namespace brisko::hub {

// Placeholder until the parser lands.
HubConfig ParseHubArguments(const std::vector<std::string>&) { throw HubUsageError("parser not built yet"); }

}  // namespace brisko::hub
