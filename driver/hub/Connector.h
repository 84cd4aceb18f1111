#pragma once
// What the server side of a bridge needs of its connection: one try at a
// time, the stream once connected, and its end. TcpLink is the one real
// connector; tests put a fake in its place, so the whole server side runs
// over fake streams and a hand-driven clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "ByteStream.h"

namespace brisko::hub {

class Connector {
 public:
  // What a try ended with: an error of the lookup or of the connect, or
  // none. `lookup` tells which step failed.
  struct Outcome {
    std::error_code error;
    bool lookup = false;
  };

  // How long a server may leave the link without an answer before it is
  // given up (the man page of brisko-hub says this figure).
  static constexpr std::chrono::seconds kDeadLinkBound{15};

  Connector() = default;
  virtual ~Connector() = default;
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // Starts a try; `done` gets its outcome from the event loop. Only one try
  // at a time, and only while closed.
  virtual void Connect(std::function<void(const Outcome&)> done) = 0;
  // Ends the connection or the try under way; its `done` gets
  // operation_aborted.
  virtual void Close() = 0;
  // Gives the connection up for lost: returns how many bytes sent the
  // server has not acknowledged, which the Close() that follows throws
  // away instead of sending on.
  virtual std::uint64_t GiveUp() = 0;

  // The connection, once connected; the same object for every connection.
  virtual ByteStream& stream() = 0;
  virtual const std::string& host() const = 0;
  virtual unsigned port() const = 0;
  // "host:port" as given, for messages.
  virtual const std::string& peer() const = 0;
};

}  // namespace brisko::hub
