/*
 * A listener on loopback whose accept thread starts one serving thread per client, while the test
 * thread sends and inspects through the public calls. The mutex guards the state they share, and
 * the condition variable is notified when a client arrives or ends, when bytes are recorded and at
 * shutdown, which is what the Wait calls sleep on. The latest accepted client is the one the
 * sending calls use, though earlier ones may still be served. Shutting down the sockets is what
 * wakes the blocked threads, so it has to precede the joins.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>

namespace brisko::hub::test {

namespace {

// Reads errno, so it must follow the failed call directly.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

// The standard fixes the output of mt19937, so a seed gives the same bytes everywhere; the cast
// keeps the low 8 bits of each number.
Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

TestServer::TestServer(Mode mode, unsigned port, Loopback loopback) : mode_(mode) {
  const bool ipv6 = loopback == Loopback::IPv6;
  listener_ = UniqueFd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_.valid()) Fail("cannot create test server socket");
  const int on = 1;
  ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof address;
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(listener_.get(), address, length) != 0) Fail("cannot bind test server");
  if (::listen(listener_.get(), 4) != 0) Fail("cannot listen");
  ::getsockname(listener_.get(), address, &length);
  // Read back from the socket, because with port 0 the kernel picks the number at bind.
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                     : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  // Started last, once the listener and port are set.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  Shut();
  // The acceptor is joined first because it appends to servers_; only after it ends can the list
  // be walked without the lock.
  acceptor_.join();
  for (auto& server : servers_) server.join();
}

void TestServer::AcceptLoop() {
  for (;;) {
    const int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // the listener was shut
    }
    std::lock_guard lock(mutex_);
    // A client can be accepted just as Shut() runs. It is not in clients_ yet, so nothing would
    // shut it down and its thread could block the destructor's join.
    if (shut_) {
      ::close(client);
      return;
    }
    ++accepted_;
    client_ = client;
    clients_.insert(client);
    changed_.notify_all();
    servers_.emplace_back([this, client] { Serve(client); });
  }
}

void TestServer::Serve(int client) {
  std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
  if (mode_ != Mode::Stall) {
    for (;;) {
      const ssize_t count = ::recv(client, chunk.data(), chunk.size(), 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      const auto size = static_cast<std::size_t>(count);
      if (mode_ == Mode::Echo) {
        // The echo goes out before the bytes are recorded and without the lock, so a peer that is
        // slow to read does not block the test's queries.
        for (std::size_t done = 0; done < size;) {
          const ssize_t written = ::send(client, chunk.data() + done, size - done, MSG_NOSIGNAL);
          if (written <= 0) break;
          done += static_cast<std::size_t>(written);
        }
      }
      std::lock_guard lock(mutex_);
      // Tested before the insert, so only the first chunk sets the time.
      if (received_.empty()) firstArrival_ = Clock::now();
      received_.insert(received_.end(), chunk.begin(), chunk.begin() + count);
      changed_.notify_all();
    }
  } else {
    std::unique_lock lock(mutex_);
    // Nothing is read here, so the peer's own close goes unnoticed: a stalled client counts as
    // connected until Shut() or a newer client.
    changed_.wait(lock, [this, client] { return shut_ || client_ != client; });
  }
  std::lock_guard lock(mutex_);
  // A newer client may already have taken client_; its entry must stay.
  if (client_ == client) client_ = -1;
  // Erased and closed under one lock, so Shut() cannot act on a descriptor number that was closed
  // and reused.
  clients_.erase(client);
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  changed_.notify_all();
}

int TestServer::accepted() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool TestServer::connected() {
  std::lock_guard lock(mutex_);
  return client_ >= 0;
}

bool TestServer::WaitConnected(bool state, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this, state] { return (client_ >= 0) == state; });
}

Bytes TestServer::WaitReceived(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The result is ignored: after a timeout the caller gets fewer than `count` bytes, and may get
  // more than `count` otherwise.
  changed_.wait_for(lock, limit, [this, count] { return received_.size() >= count; });
  return received_;
}

TestServer::Clock::time_point TestServer::firstArrival() {
  std::lock_guard lock(mutex_);
  return firstArrival_;
}

void TestServer::Send(const Bytes& data) {
  int client = -1;
  {
    // The lock covers only the copy, since a blocking send that held it would stop sent() and
    // Shut().
    std::lock_guard lock(mutex_);
    client = client_;
  }
  if (client < 0) throw std::runtime_error("test server: no client to send to");
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t written = ::send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("test server: cannot send");
    done += static_cast<std::size_t>(written);
    // Counted after each partial send, so sent() shows progress while a later one blocks.
    std::lock_guard lock(mutex_);
    sent_ += static_cast<std::size_t>(written);
  }
}

void TestServer::SendSlowly(const Bytes& data, std::chrono::milliseconds gap) {
  for (const auto byte : data) {
    // Each byte looks up the current client anew, and the gap also follows the last byte.
    Send(Bytes{byte});
    std::this_thread::sleep_for(gap);
  }
}

std::size_t TestServer::Flood(const Bytes& pattern, std::chrono::milliseconds duration) {
  int client = -1;
  {
    std::lock_guard lock(mutex_);
    client = client_;
  }
  if (client < 0) throw std::runtime_error("test server: no client to flood");
  const auto end = Clock::now() + duration;
  std::size_t total = 0;
  for (std::size_t at = 0; Clock::now() < end;) {
    const ssize_t written = ::send(client, pattern.data() + at, pattern.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      total += static_cast<std::size_t>(written);
      // Resumes where the kernel stopped, so the stream stays whole: with a 10-byte pattern at 6,
      // taking 3 bytes moves to 9, and taking the last one wraps to 0.
      at = (at + static_cast<std::size_t>(written)) % pattern.size();
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) break;
    // Waits at most 10 ms for room, so the deadline is checked again soon even if the peer never
    // reads.
    pollfd entry{client, POLLOUT, 0};
    ::poll(&entry, 1, 10);
  }
  return total;
}

std::size_t TestServer::sent() {
  std::lock_guard lock(mutex_);
  return sent_;
}

void TestServer::Shut() {
  std::lock_guard lock(mutex_);
  if (shut_) return;
  shut_ = true;
  ::shutdown(listener_.get(), SHUT_RDWR);
  for (const int client : clients_) ::shutdown(client, SHUT_RDWR);
  changed_.notify_all();
}

}  // namespace brisko::hub::test
