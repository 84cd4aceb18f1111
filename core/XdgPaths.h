#pragma once
// Per-user folders of the system on Linux, after the XDG base directories.
//
// The port-pair tool keeps its pairs and the hub its log in the state
// folder; the hub publishes each bridge's port in the ports folder, where
// serial programs open it (e.g. <ports folder>/COM5).

#include <string>
#include <string_view>

namespace brisko {

// $XDG_STATE_HOME/brisko, else $HOME/.local/state/brisko.
std::string StateFolder();

// $BRISKO_PORTS_DIR, else $XDG_RUNTIME_DIR/brisko, else <StateFolder()>/ports.
std::string PortsFolder();

// The path under which the hub publishes the port named `portName`.
std::string PublishedPortPath(std::string_view portName);

}  // namespace brisko
