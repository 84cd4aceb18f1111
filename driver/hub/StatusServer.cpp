#include "StatusServer.h"

#include <asio/write.hpp>
#include <memory>

namespace brisko::hub {

bool SweepStaleStatus(const std::string& portsFolder) {
  return SweepStaleSocket(portsFolder + "/" + StatusServer::kSocketName);
}

StatusServer::StatusServer(asio::io_context& io, std::string path, std::function<std::string()> document)
    : document_(std::move(document)),
      server_(io, std::move(path), "serve the status", [this](LocalServer::Peer peer) { Answer(std::move(peer)); }) {}

// The document goes out without waiting for a client that does not read:
// the write completes in the loop like any other, and the connection
// closes after it.
void StatusServer::Answer(LocalServer::Peer peer) {
  auto connection = std::make_shared<LocalServer::Peer>(std::move(peer));
  auto text = std::make_shared<std::string>(document_() + "\n");
  asio::async_write(*connection, asio::buffer(*text),
                    [connection, text](const std::error_code&, std::size_t) { connection->close(); });
}

}  // namespace brisko::hub
