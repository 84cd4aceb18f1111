/*
 * Plays the keeper's end of the port hand-off on a background thread. The constructor binds and
 * listens before it starts that thread, so a hub can connect as soon as the object exists. Serve
 * passes each message to Answer, which uses the lendable ports and the request log under mutex_,
 * the lock that Lend and requests() take on the test's thread. Each wait also watches the stop
 * eventfd, so the destructor can end the thread while it idles.
 */
#include "FakeKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

namespace brisko::hub::test {

namespace {

// Reads errno when called, so it belongs straight after the call that failed.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Waits for `fd` or the stop event; false once stopped.
bool AwaitReadable(int fd, int stop) {
  std::array<pollfd, 2> watch{{{fd, POLLIN, 0}, {stop, POLLIN, 0}}};
  while (::poll(watch.data(), watch.size(), -1) < 0) {
    if (errno != EINTR) return false;
  }
  // Stop wins when both are ready. A hang-up on `fd` also counts as readable, so the receive that
  // follows gets to see the end.
  return (watch[1].revents & POLLIN) == 0;
}

}  // namespace

FakeKeeper::FakeKeeper(const std::string& portsFolder)
    : socketPath_(portsFolder + "/" + std::string(ports::kKeeperSocketName)),
      listener_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)),
      stop_(::eventfd(0, EFD_CLOEXEC)) {
  if (!listener_.valid() || !stop_.valid()) Fail("cannot make the fake keeper's socket");
  // A keeper makes the folder, the user's own, as the real one does.
  if (::mkdir(portsFolder.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot make " + portsFolder);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL needs a place too, so a path exactly as long as sun_path is refused.
  if (socketPath_.size() >= sizeof address.sun_path) throw std::runtime_error("ports folder path too long");
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 4) != 0) {
    Fail("cannot serve " + socketPath_);
  }
  // Started last: a throw above leaves no thread to join.
  thread_ = std::thread([this] { Serve(); });
}

FakeKeeper::~FakeKeeper() {
  // Nothing reads the eventfd back, so it stays readable and ends both the inner and the outer
  // loop of Serve.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
  ::unlink(socketPath_.c_str());
}

void FakeKeeper::Lend(const std::string& portName, ports::LentPort port) {
  const std::lock_guard lock(mutex_);
  lendable_[portName] = std::move(port);
}

std::vector<std::string> FakeKeeper::requests() {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FakeKeeper::Serve() {
  while (AwaitReadable(listener_.get(), stop_.get())) {
    const UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    try {
      while (AwaitReadable(connection.get(), stop_.get())) {
        const auto request = ports::ReceiveMessage(connection.get(), "hear the hub");
        if (!request) break;
        const std::string answer = Answer(request->text, connection.get());
        if (!answer.empty()) ports::SendMessage(connection.get(), answer, "answer the hub");
      }
    } catch (const std::system_error&) {
      // The hub went mid-request: the next one may come.
    }
  }
}

// The answer to send, or empty when the port went with its own answer.
std::string FakeKeeper::Answer(const std::string& request, int connection) {
  std::istringstream words(request);
  std::string verb;
  std::string port;
  words >> verb >> port;
  const std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (verb != "take") return "ok";
  const auto lent = lendable_.find(port);
  if (lent == lendable_.end()) return "refused the fake keeper has no port " + port;
  // Erased only after the send, so the descriptor stays open for it and a send that throws leaves
  // the port lendable.
  ports::SendMessage(connection, ports::LentText(lent->second), "lend " + port, lent->second.fd.get());
  lendable_.erase(lent);
  return {};
}

}  // namespace brisko::hub::test
