#include "StatusServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio/post.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "DescriptorIo.h"
#include "UniqueFd.h"

namespace brisko::hub {

namespace {

// Writes the answer, waiting at most a second for a client that does not read.
void Send(const UniqueFd& client, const std::string& text) {
  const timeval bound{1, 0};
  ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  ::fcntl(client.get(), F_SETFL, ::fcntl(client.get(), F_GETFL) & ~O_NONBLOCK);
  WriteAll(client.get(), text);
}

}  // namespace

// The thread beside the loop, and the connections that wait for it.
struct StatusServer::Answerer {
  // `room` is called, in the answerer's thread, each time it takes all
  // that wait.
  explicit Answerer(std::function<void()> room) : onRoom(std::move(room)), thread([this] { Run(); }) {}
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;
  ~Answerer() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }

  // Queues `client`, to be answered with the document of the latest
  // snapshot; false once kWaiting wait.
  bool Put(UniqueFd client, MakeDocument make) {
    const std::lock_guard lock(mutex);
    clients.push_back(std::move(client));
    latest = std::move(make);
    wake.notify_all();
    return clients.size() < kWaiting;
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !clients.empty() || stopping; });
      if (stopping) return;
      const std::vector<UniqueFd> answering = std::exchange(clients, {});
      const MakeDocument make = std::exchange(latest, {});
      lock.unlock();
      onRoom();
      const std::string text = make() + "\n";
      for (const UniqueFd& client : answering) Send(client, text);
      lock.lock();
    }
  }

  const std::function<void()> onRoom;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<UniqueFd> clients;  // under `mutex`, as are the two below
  MakeDocument latest;
  bool stopping = false;
  std::thread thread;  // last: it starts once the rest is in place
};

StatusServer::StatusServer(asio::io_context& io, std::string path, std::function<MakeDocument()> prepare)
    : prepare_(std::move(prepare)),
      server_(io, std::move(path), "serve the status", [this](LocalServer::Peer peer) { Answer(std::move(peer)); }),
      alive_(std::make_shared<LocalServer*>(&server_)),
      answerer_(std::make_unique<Answerer>([&io, alive = std::weak_ptr(alive_)] {
        asio::post(io, [alive] {
          if (const auto server = alive.lock()) (*server)->Resume();
        });
      })) {}

StatusServer::~StatusServer() = default;

void StatusServer::Answer(LocalServer::Peer peer) {
  std::error_code error;
  UniqueFd client(peer.release(error));
  if (error) return;
  if (!answerer_->Put(std::move(client), prepare_())) server_.Pause();
}

}  // namespace brisko::hub
