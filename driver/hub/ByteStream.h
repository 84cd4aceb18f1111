#pragma once
// What a pump reads from and writes to: a non-blocking byte stream with
// readiness waits.
//
// Every call tries at once and never blocks. A read or write reports how
// much moved and whether the next call would block (`mustWait`): the pump
// then asks for one wake-up when the stream is ready again instead of
// trying again. A wait always completes if the stream is ready when it is
// asked for, so a pump never needs a failing call to arm it.
//
// The raw streams (the pty master, the TCP connection) move bytes straight
// between the pump's buffer and the kernel. A stream that transforms the
// bytes (a framing stage, a packet-mode pty) wraps another stream and keeps
// any copying to itself: the pump and the raw streams never copy.

#include <cstddef>
#include <functional>
#include <span>
#include <system_error>

namespace brisko::hub {

// The outcome of one read or write.
struct Transfer {
  std::size_t bytes = 0;  // moved by this call
  // The stream has nothing more to read, or no more room, for now: wait for
  // readiness before the next call. Always set when bytes is 0 and nothing ended.
  bool mustWait = false;
  // Set when the stream ended: eof for a clean end of input, or the failure.
  // No bytes moved then, and nothing more will.
  std::error_code ended;
};

class ByteStream {
 public:
  // Called once per wait: with no error when the stream may be ready,
  // operation_aborted when the wait was cancelled (the stream was closed or
  // its waits cancelled), or the failure of the wait itself.
  using Wake = std::function<void(const std::error_code&)>;

  ByteStream() = default;
  virtual ~ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  virtual Transfer Read(std::span<std::byte> into) = 0;
  virtual Transfer Write(std::span<const std::byte> from) = 0;

  // Asks for one call of `wake` from the event loop once the stream may be
  // read (written). Never calls it from within the request. At most one
  // wait of each kind is under way: a request while one is changes nothing
  // but the callback. `wake` must outlive the wait.
  virtual void AwaitReadable(const Wake& wake) = 0;
  virtual void AwaitWritable(const Wake& wake) = 0;

 protected:
  // One wait of a kind, as a stream keeps it.
  struct Waiting {
    const Wake* wake = nullptr;
    bool underWay = false;  // its wake is still to come
  };
};

}  // namespace brisko::hub
