#pragma once
// The hub's control socket, <ports folder>/.hub.control (HubApply.h): each
// connection brings one request, read to the end of the client's sending
// side, and gets one answer, after which it is closed.
//
// For the hub's user alone (LocalServer). A request that does not end
// within kControlRequestBound, or grows past kControlRequestLimit, is
// dropped without an answer, so no client holds a connection for long. The
// answer may come later than the request (an apply answers once its change
// is made), from the loop, as the hub calls the reply it was handed; a
// connection whose client has gone takes the answer and drops it.

#include <asio/io_context.hpp>
#include <functional>
#include <string>

#include "LocalServer.h"

namespace brisko::hub {

class ControlServer {
 public:
  using Reply = std::function<void(std::string answer)>;
  // Called from the loop with each whole request; calls `reply` once.
  using Handler = std::function<void(std::string request, Reply reply)>;

  // Throws std::system_error "cannot take requests at <path>: <OS text>".
  ControlServer(asio::io_context& io, std::string path, Handler handler);

 private:
  void Serve(LocalServer::Peer peer);

  asio::io_context& io_;
  Handler handler_;
  LocalServer server_;
};

}  // namespace brisko::hub
