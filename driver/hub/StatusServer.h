#pragma once
// The hub's status socket: each connection gets one document and is
// closed; the client sends nothing.
//
// The socket is <ports folder>/.hub.status, for the hub's user alone
// (LocalServer). The document is made when a client connects, never
// before: with nobody asking, the server waits in accept and costs nothing.
//
// Answering never holds up relaying, however many ask at once: in the loop
// a connection costs only its accept and a snapshot of the bridges
// (`prepare`); what takes long (the scan of /proc for the ports' holders,
// the JSON, the writes) is done beside the loop, in the server's own
// thread, which answers all the connections waiting for it with one
// document. At most kWaiting connections wait there; while that many do,
// no more are accepted (they wait in the socket's backlog). A client that
// does not read its answer within a second is closed.

#include <asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "LocalServer.h"

namespace brisko::hub {

class StatusServer {
 public:
  static constexpr const char* kSocketName = ".hub.status";
  static constexpr std::size_t kWaiting = 64;

  // Makes the document, beside the loop: it may use only what it holds.
  using MakeDocument = std::function<std::string()>;

  // Serves at `path` the document made by what `prepare` (called in the
  // loop) returns. Throws std::system_error "cannot serve the status at
  // <path>: <OS text>", also when anything is at the path.
  StatusServer(asio::io_context& io, std::string path, std::function<MakeDocument()> prepare);
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;
  ~StatusServer();

 private:
  struct Answerer;

  void Answer(LocalServer::Peer peer);

  std::function<MakeDocument()> prepare_;
  LocalServer server_;
  // What the answerer posts to the loop runs only while this lives.
  std::shared_ptr<LocalServer*> alive_;
  // Last, so first to go: its thread has ended before the rest goes.
  std::unique_ptr<Answerer> answerer_;
};

}  // namespace brisko::hub
