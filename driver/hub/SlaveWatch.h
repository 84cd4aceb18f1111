#pragma once
// Learns when a program opens a port, without polling the masters.
//
// One inotify instance serves every port of the hub (the instances a user
// may hold are few, 128 by default): each port's slave node (/dev/pts/N)
// is watched for opens, and each open is handed to that port's callback.
// The watch only says "something happened": inotify merges identical
// events that are still queued, so events are no count of holders. The
// bridge asks the master who holds the port (and reads EIO from it when
// the last holder is gone). Should the kernel's event queue overflow, every
// port's callback is called: a bridge whose port nobody holds learns that
// at its first read.

#include <sys/inotify.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <functional>
#include <string>
#include <unordered_map>

namespace brisko::hub {

class SlaveWatch {
 public:
  // One port's watch; removed when it goes.
  class Registration {
   public:
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&&) = delete;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class SlaveWatch;
    Registration(SlaveWatch& watch, int descriptor) : watch_(&watch), descriptor_(descriptor) {}

    SlaveWatch* watch_;
    int descriptor_;  // -1 once moved from
  };

  // Throws std::system_error "cannot watch the ports: <OS text>".
  explicit SlaveWatch(asio::io_context& io);
  SlaveWatch(const SlaveWatch&) = delete;
  SlaveWatch& operator=(const SlaveWatch&) = delete;

  // Watches `slavePath` for opens, calling `onOpened` from the event loop
  // after each batch of them once Start() was called. Throws
  // std::system_error "cannot watch <slavePath> for <port>: <OS text>".
  Registration Add(const std::string& slavePath, const std::string& portName, std::function<void()> onOpened);

  // Hands out events until Stop().
  void Start();
  void Stop();

 private:
  void Wait();
  void Dispatch(std::size_t bytes);
  void Remove(int descriptor);

  asio::posix::stream_descriptor inotify_;
  std::unordered_map<int, std::function<void()>> onOpened_;  // by watch descriptor
  bool stopped_ = false;
  // Room for a batch of events; a watch on a file reports no names.
  alignas(inotify_event) std::array<char, 64 * sizeof(inotify_event)> events_{};
};

}  // namespace brisko::hub
