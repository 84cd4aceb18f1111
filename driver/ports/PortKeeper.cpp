/*
 * Runs the keeper on the one thread that calls Run. Reconcile fills ports_ and failed_ from the
 * pairs file; Accept gives each connection an id, and Listen and Answer then serve its requests
 * one at a time. A loan is tied to that id, so Close can take back what a vanished client held. An
 * asio wait completes once, so a handler that is to go on arms the next wait itself.
 */
#include "PortKeeper.h"

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <sstream>
#include <system_error>

#include "KeptPty.h"
#include "LocalServer.h"
#include "PairStore.h"
#include "PortHandOff.h"
#include "SafeFile.h"

namespace brisko::ports {

namespace {

[[noreturn]] void FailToServe(const std::string& path) {
  throw std::system_error(errno, std::generic_category(), "cannot serve " + path);
}

// A listening socket in `portsFolder`, 0600 from the start (the umask at
// bind): a socket of ours that a killed keeper left there is replaced,
// anything else refused.
int ListenIn(const std::string& portsFolder) {
  const OwnFolder folder = OwnFolder::Open(portsFolder);
  const std::string path = folder.PathOf(kKeeperSocketName);
  if (const auto info = folder.Lstat(kKeeperSocketName)) {
    if (!S_ISSOCK(info->st_mode) || info->st_uid != ::geteuid()) {
      OwnFolder::Refuse("serve", path, "something else is there");
    }
    // bind fails on a path that exists, even when nobody listens there.
    folder.Remove(kKeeperSocketName);
  }
  const sockaddr_un address = KeeperAddress(folder.fd());
  UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) FailToServe(path);
  // bind makes the socket file with 0777 less the umask: 0777 & ~0177 = 0600.
  const mode_t umask = ::umask(0177);
  const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(umask);
  if (bound != 0 || ::listen(socket.get(), SOMAXCONN) != 0) FailToServe(path);
  return socket.release();
}

int WatchFolder(const std::string& path) {
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid() || ::inotify_add_watch(watch.get(), path.c_str(), IN_DELETE | IN_MOVED_FROM) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot watch " + path);
  }
  return watch.release();
}

}  // namespace

// A signal_set catches its signals from construction and queues them, so a SIGTERM that comes
// before Run still stops the keeper once the loop runs.
PortKeeper::PortKeeper(hub::HubLog& log, std::string portsFolder, std::string pairsFile, const CuseMaker& makeCuse)
    : log_(log),
      portsFolder_(std::move(portsFolder)),
      pairsFile_(std::move(pairsFile)),
      signals_(io_, SIGTERM, SIGINT),
      childEnded_(io_, SIGCHLD),
      watch_(io_),
      makeCuse_(makeCuse(io_)),
      folderWatch_(io_, WatchFolder(portsFolder_)),
      listener_(io_, ListenIn(portsFolder_)) {}

PortKeeper::~PortKeeper() {
  // Members are destroyed after this body: left to them, the ports would outlive the socket.
  ports_.clear();
  // A socket that a new keeper has put in our place since is not ours.
  std::error_code ignored;
  listener_.close(ignored);
  ::unlink((portsFolder_ + "/" + std::string(kKeeperSocketName)).c_str());
}

// An unreadable pairs file changes nothing: the ports and the failure reasons stay as they were. A
// port that cannot be made is not a refusal; its reason goes to failed_, where Take finds it.
std::optional<std::string> PortKeeper::Reconcile() {
  std::vector<pairs::PortPair> pairs;
  try {
    pairs = pairs::PairStore(pairsFile_).Load();
  } catch (const std::exception& error) {
    log_.Write(error.what());
    return error.what();
  }
  std::map<std::string, pairs::PortPair> wanted;
  // Of two pairs with the same port name, emplace keeps the first.
  for (const auto& pair : pairs) wanted.emplace(pair.portName, pair);
  // Comes before the making, so that when a pair goes from pty to cuse its old port is gone before
  // the new one is made. A lent port is dropped the same way.
  std::erase_if(ports_, [&wanted](const auto& entry) {
    const auto pair = wanted.find(entry.first);
    return pair == wanted.end() || pair->second.device != entry.second->device();
  });
  failed_.clear();
  for (const auto& [name, pair] : wanted) {
    if (ports_.contains(name)) continue;
    try {
      ports_.emplace(name, MakePort(pair));
    } catch (const std::exception& error) {
      log_.Write(name, std::string(error.what()) + "; the port is not kept");
      failed_.emplace(name, error.what());
    }
  }
  return std::nullopt;
}

std::unique_ptr<KeptPort> PortKeeper::MakePort(const pairs::PortPair& pair) {
  if (pair.device == PortDevice::Cuse)
    return std::make_unique<KeptCuse>(io_, log_, portsFolder_, pair.portName, makeCuse_);
  return std::make_unique<KeptPty>(io_, watch_, log_, portsFolder_, pair.portName);
}

void PortKeeper::Run(pid_t sweeper) {
  sweeper_ = sweeper;
  // Looks at once as well as arming the wait, so a sweeper that ended earlier is not missed.
  ReapTheSweeper();
  signals_.async_wait([this](const std::error_code& error, int) {
    if (!error) Stop();
  });
  watch_.Start();
  WatchTheFolder();
  Accept();
  io_.run();
}

// Only the sweeper: the privileged step's starter waits for its own child.
void PortKeeper::ReapTheSweeper() {
  // With a pid of 0, waitpid would reap any child of the process group and rob its own waiter of
  // the status. Zeroed once reaped, since the kernel may reuse the number.
  if (sweeper_ > 0 && ::waitpid(sweeper_, nullptr, WNOHANG) == sweeper_) sweeper_ = 0;
  childEnded_.async_wait([this](const std::error_code& error, int) {
    if (!error) ReapTheSweeper();
  });
}

void PortKeeper::Stop() {
  watch_.Stop();
  io_.stop();
}

// Ends the keeper once its socket is removed: nobody could reach it any more.
void PortKeeper::WatchTheFolder() {
  folderWatch_.async_wait(asio::posix::descriptor_base::wait_read, [this](const std::error_code& error) {
    if (error) return;
    alignas(inotify_event) std::array<char, 4096> events{};
    const ssize_t got = ::read(folderWatch_.native_handle(), events.data(), events.size());
    // Records vary in length: after a 16-byte header and a name padded to 16, the next one starts
    // at 32. A failed read skips the loop and the wait is armed again.
    for (ssize_t at = 0; got > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event{};
      std::memcpy(&event, events.data() + at, sizeof event);
      const char* name = events.data() + at + sizeof(inotify_event);
      // An event without a name has len 0. A name ends in NUL padding, which the view leaves out.
      if (event.len > 0 && std::string_view(name) == kKeeperSocketName) {
        log_.Write("the socket " + portsFolder_ + "/" + std::string(kKeeperSocketName) + " was removed; stopping");
        Stop();
        return;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
    WatchTheFolder();
  });
}

void PortKeeper::Accept() {
  listener_.async_wait(asio::posix::descriptor_base::wait_read, [this](const std::error_code& error) {
    if (error) return;
    // One wake-up may stand for several clients, so this accepts until the non-blocking accept4
    // fails, as it does on an empty queue.
    for (;;) {
      UniqueFd peer(::accept4(listener_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer.valid()) break;
      if (!hub::PeerIsOurUser(peer.get())) continue;
      // Ids count up and are not reused as descriptors are, so a late handler or an old loan
      // cannot match a newer connection.
      const std::uint64_t id = nextId_++;
      connections_.emplace(id, std::make_unique<Connection>(Connection{{io_, peer.release()}}));
      Listen(id);
    }
    Accept();
  });
}

void PortKeeper::Listen(std::uint64_t id) {
  connections_.at(id)->socket.async_wait(
      asio::posix::descriptor_base::wait_read, [this, id](const std::error_code& error) {
        if (error) return;
        // Looked up by id, since the connection may have been erased after this handler was
        // queued.
        const auto found = connections_.find(id);
        if (found == connections_.end()) return;
        std::optional<Message> request;
        try {
          request = ReceiveMessage(found->second->socket.native_handle(), "read a request");
        } catch (const std::system_error&) {
          // A reset connection ends as a closed one.
        }
        // Close destroys what found points to, so nothing may use it afterwards.
        if (!request) return Close(id);
        Answer(id, request->text);
        if (connections_.contains(id)) Listen(id);
      });
}

// A verb whose words are missing or do not parse ends in the last refusal: "take COM5 115200"
// reaches Take, "take COM5" does not.
void PortKeeper::Answer(std::uint64_t id, const std::string& request) {
  std::istringstream words(request);
  std::string verb;
  std::string portName;
  unsigned baud = 0;
  words >> verb;
  KeeperAnswer answer;
  if (verb == "reconcile") {
    const auto refusal = Reconcile();
    answer.text = refusal ? "refused " + *refusal : "ok";
  } else if (verb == "take" && words >> portName >> baud) {
    answer = Take(id, portName, baud);
  } else if (verb == "give" && words >> portName) {
    // Only the borrower ends its loan; a give for an unknown port or one lent elsewhere changes
    // nothing and is still answered ok.
    if (const auto found = ports_.find(portName); found != ports_.end() && found->second->borrower() == id) {
      found->second->TakeBack();
    }
    answer.text = "ok";
  } else {
    answer.text = "refused the port keeper does not know the request '" + request + "'";
  }
  try {
    SendMessage(connections_.at(id)->socket.native_handle(), answer.text, "answer", answer.attached);
  } catch (const std::system_error&) {
    // Also ends a loan made by this very request, so no port stays lent to a client that could not
    // be answered.
    Close(id);
  }
}

KeeperAnswer PortKeeper::Take(std::uint64_t id, const std::string& portName, unsigned baud) {
  const auto found = ports_.find(portName);
  if (found == ports_.end()) {
    const auto why = failed_.find(portName);
    return {"refused " + (why != failed_.end()
                              ? why->second
                              : "no port is kept for " + portName + "; install its pair with brisko-pairs")};
  }
  KeptPort& port = *found->second;
  if (port.borrower() && *port.borrower() != id) return {"refused " + portName + " is published by another hub"};
  return port.Lend(id, baud);
}

void PortKeeper::Close(std::uint64_t id) {
  for (auto& [name, port] : ports_) {
    if (port->borrower() == id) port->TakeBack();
  }
  connections_.erase(id);
  // Checked only as a connection closes, so a keeper started without pairs waits for its first
  // client instead of ending at once.
  if (ports_.empty() && connections_.empty()) {
    log_.Write("no port to keep and nobody connected; stopping");
    Stop();
  }
}

}  // namespace brisko::ports
