#pragma once
// Learns when a program opens a port, without polling the master.
//
// inotify on the slave node (/dev/pts/N) reports every open. The watch only
// says "something happened": inotify merges identical events that are still
// queued, so events are no count of holders. The bridge asks the master
// who holds the port (and reads EIO from it when the last holder is gone).

#include <sys/inotify.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <functional>
#include <string>

namespace brisko::hub {

class SlaveWatch {
 public:
  // Watches `slavePath` for opens. Throws std::system_error
  // "cannot watch <slavePath> for <port>: <OS text>".
  SlaveWatch(asio::io_context& io, const std::string& slavePath, const std::string& portName);

  // Calls `onOpened` after each batch of open events until Stop().
  void Start(std::function<void()> onOpened);
  void Stop();

 private:
  void Wait();

  asio::posix::stream_descriptor inotify_;
  std::function<void()> onOpened_;
  // Room for a batch of events; a watch on a file reports no names.
  alignas(inotify_event) std::array<char, 16 * sizeof(inotify_event)> events_{};
};

}  // namespace brisko::hub
