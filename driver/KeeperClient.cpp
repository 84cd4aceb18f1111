/*
 * Reaches the process that serves a ports folder over a local socket, and starts it when nobody
 * answers. Open alternates between connecting and starting until a connection stands or the time
 * is up, while Find only connects. Every request then goes through Ask, which sends one message
 * and waits for one answer, turning a refusal or a closed connection into an exception. Reconciled
 * joins both halves and bridges the moment in which a keeper ends just as a caller arrives.
 */
#include "KeeperClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "DriverTools.h"
#include "SafeFile.h"
#include "Spawn.h"

namespace brisko::ports {

namespace {

using Clock = std::chrono::steady_clock;

// The connected socket; empty while nobody serves in `portsFolder`.
UniqueFd Connect(const std::string& portsFolder) {
  const auto folder = OwnFolder::OpenExisting(portsFolder);
  if (!folder) return {};
  const std::string path = folder->PathOf(kKeeperSocketName);
  const sockaddr_un address = KeeperAddress(folder->fd());
  UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!socket.valid()) throw std::system_error(errno, std::generic_category(), "cannot make a socket");
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket;
  // No socket file, or one left behind with no listener: both mean that nobody serves, which is no
  // error. Other failures, such as a denied access, are thrown.
  if (errno == ENOENT || errno == ECONNREFUSED) return {};
  throw std::system_error(errno, std::generic_category(), "cannot connect to " + path);
}

// What the keeper reported on its pipe until it closed it: empty when it
// serves (or another keeper does), else why it does not.
std::string ReadReport(int pipe, Clock::time_point deadline) {
  std::string report;
  std::array<char, 512> chunk{};
  for (;;) {
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of giving up early; a deadline
    // already passed becomes 0, and poll returns at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{pipe, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "it did not report within " + std::to_string(KeeperConnection::kStartWait.count()) + " s";
    const ssize_t got = ::read(pipe, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return report;
    report.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// Starts a keeper; empty when one serves now, else why not.
std::string StartKeeper(const std::string& keeperProgram, Clock::time_point deadline) {
  Pipe report = MakePipe();
  constexpr int kReportNumber = 3;
  SpawnRequest request{{keeperProgram}, "/", false};
  SpawnAdditions additions{PassedFd{report.write.get(), kReportNumber},
                           {std::string(kKeeperReadyVariable) + "=" + std::to_string(kReportNumber)}};
  try {
    SpawnDetached(request, additions);
  } catch (const std::system_error& error) {
    return error.what();
  }
  // The pipe ends for the reader only when every write end is closed, so our own copy must go
  // first; otherwise ReadReport would wait until the deadline even for a keeper that serves.
  report.write.Reset();
  return ReadReport(report.read.get(), deadline);
}

[[noreturn]] void Unreachable(const std::string& portsFolder, const std::string& why) {
  throw std::runtime_error("cannot reach the port keeper of " + portsFolder + ": " + why);
}

}  // namespace

std::string KeeperProgramBeside() { return ExecutableDir() + "/" + std::string(kKeeperProgramName); }

KeeperConnection KeeperConnection::Open(const std::string& portsFolder, const std::string& keeperProgram) {
  // One deadline is shared by all rounds; a new start does not begin a new 5 s.
  const auto deadline = Clock::now() + kStartWait;
  std::string why = "it does not serve there";
  try {
    while (Clock::now() <= deadline) {
      if (UniqueFd socket = Connect(portsFolder); socket.valid()) return {portsFolder, std::move(socket)};
      why = StartKeeper(keeperProgram, deadline);
      if (!why.empty()) break;
      // Another keeper that was starting serves in a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // StartKeeper left an empty text, so the reason is set again in case the time runs out
      // before the next round.
      why = "it does not serve there";
    }
  } catch (const std::runtime_error& error) {
    why = error.what();
  }
  Unreachable(portsFolder, why);
}

std::optional<KeeperConnection> KeeperConnection::Find(const std::string& portsFolder) {
  try {
    UniqueFd socket = Connect(portsFolder);
    if (!socket.valid()) return std::nullopt;
    return KeeperConnection(portsFolder, std::move(socket));
  } catch (const std::runtime_error& error) {
    Unreachable(portsFolder, error.what());
  }
}

Message KeeperConnection::Ask(const std::string& request) {
  const std::string what = "ask the port keeper of " + portsFolder_;
  SendMessage(socket_.get(), request, what);
  auto answer = ReceiveMessage(socket_.get(), what);
  // A closed connection gets a type of its own, since Reconciled retries on that alone.
  if (!answer) throw KeeperEnded("the port keeper of " + portsFolder_ + " ended before it answered");
  // The prefix is 8 characters long: "refused port in use" throws with the text "port in use".
  if (answer->text.starts_with("refused ")) throw std::runtime_error(answer->text.substr(8));
  return std::move(*answer);
}

void KeeperConnection::Reconcile() { Ask("reconcile"); }

KeeperConnection KeeperConnection::Reconciled(const std::string& portsFolder, const std::string& keeperProgram) {
  // ended counts the keepers lost: at 0 the loop opens a new connection, at 1 the exception goes
  // on to the caller, so at most two are tried.
  for (int ended = 0;; ++ended) {
    KeeperConnection keeper = Open(portsFolder, keeperProgram);
    try {
      keeper.Reconcile();
      return keeper;
    } catch (const KeeperEnded&) {
      // One that ends as we come ends once; one that keeps ending is a fault.
      if (ended == 1) throw;
    }
  }
}

LentPort KeeperConnection::Take(const std::string& portName, unsigned baud) {
  auto lent = ParseLent(Ask("take " + portName + " " + std::to_string(baud)));
  if (!lent) throw std::runtime_error("the port keeper of " + portsFolder_ + " lent no port for " + portName);
  return std::move(*lent);
}

// The connection lasts only for this call, and no keeper is started for the question.
pid_t KeeperConnection::ServingPid(const std::string& portsFolder) {
  const auto keeper = Find(portsFolder);
  return keeper ? keeper->KeeperPid() : 0;
}

pid_t KeeperConnection::KeeperPid() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(socket_.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

void KeeperConnection::GiveBack(const std::string& portName) noexcept {
  try {
    Ask("give " + portName);
  } catch (const std::exception&) {
    // Not lent, or the keeper is gone: either way the port is not ours.
  }
}

}  // namespace brisko::ports
