#pragma once
// A device server stand-in on 127.0.0.1 (or ::1) for the hub's tests.
//
// It takes one client at a time and, per mode, echoes what it receives,
// collects it, or stalls (accepts and never reads, so the hub backs up).
// Blocking sockets on threads of its own; the test thread reads its state.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "UniqueFd.h"

namespace brisko::hub::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class TestServer {
 public:
  enum class Mode { Echo, Collect, Stall };
  enum class Loopback { IPv4, IPv6 };  // 127.0.0.1 or ::1
  using Clock = std::chrono::steady_clock;

  // Listens on the loopback address at `port` (0: any free port).
  explicit TestServer(Mode mode, unsigned port = 0, Loopback loopback = Loopback::IPv4);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned port() const { return port_; }

  // Clients accepted so far, and whether one is connected now.
  int accepted();
  bool connected();
  bool WaitConnected(bool state, std::chrono::milliseconds limit = 5s);

  // Waits until `count` bytes were collected; returns what was collected.
  Bytes WaitReceived(std::size_t count, std::chrono::milliseconds limit = 20s);
  // When the first collected byte arrived (Clock::time_point{} if none yet).
  Clock::time_point firstArrival();

  // Sends to the current client; blocks while the hub does not take more.
  void Send(const Bytes& data);
  // Sends `data` one byte at a time with `gap` between the bytes.
  void SendSlowly(const Bytes& data, std::chrono::milliseconds gap);
  // Sends `pattern` over and over, as fast as the hub takes it, for
  // `duration`; never blocks beyond it. Returns the bytes sent.
  std::size_t Flood(const Bytes& pattern, std::chrono::milliseconds duration);
  // How many bytes Send has handed to the kernel so far (for stalled senders).
  std::size_t sent();

  // Ends the client and the listener, as a server that goes away.
  void Shut();

 private:
  void AcceptLoop();
  void Serve(int client);

  Mode mode_;
  unsigned port_ = 0;
  UniqueFd listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int accepted_ = 0;
  int client_ = -1;  // owned by the serving thread; -1 when none
  // Every client still served, the latest and those before it (a client
  // whose link was cut never ends by itself): Shut() ends them all.
  std::set<int> clients_;
  bool shut_ = false;
  Bytes received_;
  Clock::time_point firstArrival_{};
  std::size_t sent_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> servers_;
};

// `count` bytes of a repeatable pseudo-random pattern.
Bytes RandomBytes(std::size_t count, unsigned seed = 7);

}  // namespace brisko::hub::test
