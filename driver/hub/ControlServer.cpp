/*
 * Takes one request per connection and writes one answer back. Serve starts the time limit and the
 * first read; the reads repeat until the client ends its sending side, then the handler gets the
 * request and a reply that leads to Answer and Drop. No list of connections is kept: the pending
 * read, the reply or the write holds each one alive.
 */
#include "ControlServer.h"

#include <array>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <memory>

#include "HubApply.h"

namespace brisko::hub {

namespace {

// One client's connection, alive while a read, the time-out or the answer
// needs it.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(asio::io_context& io, LocalServer::Peer peer) : socket(std::move(peer)), timeout(io) {}

  void ReadRequest(ControlServer::Handler handler) {
    socket.async_read_some(asio::buffer(chunk), [self = shared_from_this(), handler = std::move(handler)](
                                                    const std::error_code& error, std::size_t got) {
      self->request.append(self->chunk.data(), got);
      if (error == asio::error::eof) {
        // The limit covers the request alone; the handler may take longer to reply.
        self->timeout.cancel();
        handler(std::move(self->request), [self](std::string text) { self->Answer(std::move(text)); });
        return;
      }
      if (error || self->request.size() > kControlRequestLimit) {
        self->Drop();
        return;
      }
      self->ReadRequest(handler);
    });
  }

  void Answer(std::string text) {
    // async_write does not copy the bytes, so they stay in a member until it completes.
    answer = std::move(text);
    asio::async_write(socket, asio::buffer(answer),
                      [self = shared_from_this()](const std::error_code&, std::size_t) { self->Drop(); });
  }

  // May run twice: closing on time-out aborts the pending read, whose handler drops again without
  // harm.
  void Drop() {
    timeout.cancel();
    std::error_code ignored;
    socket.close(ignored);
  }

  LocalServer::Peer socket;
  asio::steady_timer timeout;
  std::array<char, 4096> chunk{};
  std::string request;
  std::string answer;
};

}  // namespace

ControlServer::ControlServer(asio::io_context& io, std::string path, Handler handler)
    : io_(io),
      handler_(std::move(handler)),
      server_(io, std::move(path), "take requests", [this](LocalServer::Peer peer) { Serve(std::move(peer)); }) {}

void ControlServer::Serve(LocalServer::Peer peer) {
  auto connection = std::make_shared<Connection>(io_, std::move(peer));
  connection->timeout.expires_after(kControlRequestBound);
  // A weak pointer, so that the timer does not keep a finished connection open until the limit.
  connection->timeout.async_wait([connection = std::weak_ptr<Connection>(connection)](const std::error_code& error) {
    if (const auto alive = connection.lock(); alive && !error) alive->Drop();
  });
  connection->ReadRequest(handler_);
}

}  // namespace brisko::hub
