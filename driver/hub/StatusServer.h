#pragma once
// The hub's status socket: each connection gets one document, written at
// once, and is closed; the client sends nothing.
//
// The socket is <ports folder>/.hub.status, for the hub's user alone
// (LocalServer). The document is made when a client connects, never
// before: with nobody asking, the server waits in accept and costs nothing.

#include <functional>
#include <string>

#include "LocalServer.h"

namespace brisko::hub {

// Removes the status socket of an ended hub from `portsFolder`: a socket
// of ours, nothing else. True when there was one. Call only while holding
// the folder's instance lock (InstanceLock.h).
bool SweepStaleStatus(const std::string& portsFolder);

class StatusServer {
 public:
  static constexpr const char* kSocketName = ".hub.status";

  // Serves `document()` at `path`. Throws std::system_error "cannot serve
  // the status at <path>: <OS text>", also when anything is at the path.
  StatusServer(asio::io_context& io, std::string path, std::function<std::string()> document);

 private:
  void Answer(LocalServer::Peer peer);

  std::function<std::string()> document_;
  LocalServer server_;
};

}  // namespace brisko::hub
