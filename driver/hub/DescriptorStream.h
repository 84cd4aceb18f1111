#pragma once
// A ByteStream over one descriptor of the event loop: the pty master or a
// connected TCP socket, moved between the kernel and the caller's buffer by
// plain read(2) and write(2), with readiness waits through asio.
//
// The stream owns its descriptor (closed with it) and keeps it
// non-blocking. A descriptor can be assigned again after a close, as the
// TCP side does for each connection; a wait from before the close ends with
// operation_aborted, which the stream reports like any other wake.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <limits>

#include "ByteStream.h"

namespace brisko::hub {

class DescriptorStream final : public ByteStream {
 public:
  // `wholeRead`: the most that one read can return. A read that returns
  // less than that and less than asked for emptied the descriptor for now;
  // after a whole one, reading on at once saves a wake-up while the
  // descriptor still holds bytes (a stream socket returns all it holds; a
  // pty master at most what its line discipline holds, see PtyPort).
  explicit DescriptorStream(asio::io_context& io, std::size_t wholeRead = std::numeric_limits<std::size_t>::max());

  // Takes ownership of `fd` (closing any descriptor held before) and makes
  // it non-blocking. When the event loop cannot take it, closes `fd` and
  // returns why.
  std::error_code Assign(int fd);
  // Closes the descriptor; waits under way end with operation_aborted.
  void Close();
  // Ends the waits under way with operation_aborted; the descriptor stays.
  void CancelWaits();

  int fd() { return descriptor_.native_handle(); }

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override;
  void AwaitReadable(const Wake& wake) override;
  void AwaitWritable(const Wake& wake) override;

 private:
  // Whether a read that brought `got` of `asked` bytes left the descriptor empty.
  bool Emptied(std::size_t got, std::size_t asked);
  void Await(Waiting& waiting, asio::posix::descriptor_base::wait_type type, const Wake& wake);

  asio::posix::stream_descriptor descriptor_;
  const std::size_t wholeRead_;
  Waiting reading_;
  Waiting writing_;
};

}  // namespace brisko::hub
