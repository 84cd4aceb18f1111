#pragma once
// For tests linked with brisko_private_network_main (PrivateNetworkMain.cpp):
// whether the process runs in a network namespace of its own.

#include <string>

namespace brisko::test {

// Empty when the process has a network namespace of its own with `lo` up;
// else why not, for the skip message.
const std::string& WhyNoPrivateNetwork();

}  // namespace brisko::test
