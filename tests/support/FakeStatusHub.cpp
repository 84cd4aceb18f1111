/*
 * Answers local socket clients from one background thread, in a manner the test can switch while
 * it runs. The setters change the shared answer state under the mutex; Run() copies that state for
 * each connection and sends without the lock, so a slow client does not block the setters. Clients
 * are served one after another, so a paused or endless answer holds up the next one.
 */
#include "FakeStatusHub.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "ReadToEnd.h"
#include "SystemError.h"

namespace brisko::test {

namespace {

// Writes all of `text`, or as much as the client reads before it closes;
// false when the client closed first. MSG_NOSIGNAL: a client that gives up
// early must not end the test with SIGPIPE.
bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    // A signal interrupted the call before anything was sent, so the same bytes are tried again.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

FakeStatusHub::FakeStatusHub(std::filesystem::path socketPath)
    : path_(std::move(socketPath)), listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), stop_(MakePipe()) {
  if (!listener_.valid()) ThrowSystemError("create a socket");
  std::filesystem::create_directories(path_.parent_path());
  std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = path_.string();
  // `>=` because the terminating zero must fit too. No system call has failed at this point, so
  // errno is set by hand.
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    ThrowSystemError("bind " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    ThrowSystemError("bind " + path);
  if (::listen(listener_.get(), 16) != 0) ThrowSystemError("listen on " + path);
  // Started last: Run() uses the listening socket and the pipe, and a throw above leaves no thread
  // to join.
  thread_ = std::thread([this] { Run(); });
}

FakeStatusHub::~FakeStatusHub() {
  const char stop = 's';
  // Without this byte the thread would wait in poll and join() would never return, so a failed
  // write ends the process.
  if (::write(stop_.write.get(), &stop, 1) != 1) std::terminate();
  thread_.join();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void FakeStatusHub::Answer(std::string text, std::chrono::milliseconds pause) {
  const std::lock_guard lock(mutex_);
  text_ = std::move(text);
  pause_ = pause;
  mute_ = false;
  flood_ = false;
  readsRequest_ = false;
}

void FakeStatusHub::AnswerRequest(std::string text) {
  Answer(std::move(text));
  // Taken only after Answer() has released it: std::mutex is not recursive. Answer() also clears
  // readsRequest_, so the flag must be set afterwards.
  const std::lock_guard lock(mutex_);
  readsRequest_ = true;
}

std::string FakeStatusHub::LastRequest() const {
  const std::lock_guard lock(mutex_);
  return request_;
}

void FakeStatusHub::Serve(const StatusDocument& document) { Answer(ToJson(document) + "\n"); }

void FakeStatusHub::StayMute() {
  const std::lock_guard lock(mutex_);
  mute_ = true;
}

void FakeStatusHub::Flood() {
  const std::lock_guard lock(mutex_);
  mute_ = false;
  flood_ = true;
}

int FakeStatusHub::Connections() const {
  const std::lock_guard lock(mutex_);
  return connections_;
}

void FakeStatusHub::Run() {
  for (;;) {
    std::array<pollfd, 2> watch{{{listener_.get(), POLLIN, 0}, {stop_.read.get(), POLLIN, 0}}};
    if (::poll(watch.data(), watch.size(), -1) < 0) continue;
    // The stop byte is never read, and it takes precedence over a client that is waiting.
    if (watch[1].revents != 0) return;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) continue;
    std::unique_lock lock(mutex_);
    ++connections_;
    if (mute_) {
      // Keeping the descriptor in held_ leaves the connection open; otherwise it would close at
      // the end of this turn.
      held_.push_back(std::move(client));
      continue;
    }
    const std::string text = text_;
    const auto pause = pause_;
    const bool flood = flood_;
    const bool readsRequest = readsRequest_;
    lock.unlock();
    if (readsRequest) {
      // Blocks until the client ends its sending side, so a client that keeps it open gets no
      // answer.
      std::string request = ReadToEnd(client.get());
      const std::lock_guard recorded(mutex_);
      request_ = std::move(request);
    }
    if (flood) {
      const std::string block(65536, '[');
      while (SendAll(client.get(), block)) {
      }
      continue;
    }
    if (pause.count() == 0) {
      SendAll(client.get(), text);
      continue;
    }
    // An odd length puts the extra byte in the second half: 5 bytes go as 2 and 3.
    SendAll(client.get(), std::string_view(text).substr(0, text.size() / 2));
    std::this_thread::sleep_for(pause);
    SendAll(client.get(), std::string_view(text).substr(text.size() / 2));
  }
}

}  // namespace brisko::test
