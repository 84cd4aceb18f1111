#pragma once
// The port keeper as the pair tool and the hub reach it (PortHandOff.h has
// the protocol): a connection to the keeper of a ports folder, started
// first when none serves it.
//
// Starting is safe from any number of callers at once: a keeper that finds
// another one serving (its lock, <ports folder>/.ports.lock, is taken)
// exits at once, and its starter connects to the one that serves. A keeper
// reports on a pipe whether it serves (BRISKO_KEEPER_READY_FD) before its
// starter connects, so a keeper that cannot serve is reported with its
// reason, never waited for.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "PortHandOff.h"
#include "UniqueFd.h"

namespace brisko::ports {

inline constexpr std::string_view kKeeperProgramName = "brisko-ports";
inline constexpr std::string_view kKeeperReadyVariable = "BRISKO_KEEPER_READY_FD";

// The keeper beside the running program: both live in the driver folder.
std::string KeeperProgramBeside();

// The keeper ended before it answered: it ends once it keeps no port and
// nobody is connected, and a connection may come in just then.
class KeeperEnded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KeeperConnection {
 public:
  // How long a caller waits for a keeper to serve.
  static constexpr std::chrono::seconds kStartWait{5};

  // Connects to the keeper of `portsFolder`, starting `keeperProgram` when
  // none serves it. Throws std::runtime_error "cannot reach the port keeper
  // of <folder>: <why>".
  static KeeperConnection Open(const std::string& portsFolder, const std::string& keeperProgram);
  // The keeper that serves `portsFolder`; nullopt when none does. Throws as Open.
  static std::optional<KeeperConnection> Find(const std::string& portsFolder);
  // The process id of the keeper that serves `portsFolder` (see KeeperPid);
  // 0 when none does. Throws as Open.
  static pid_t ServingPid(const std::string& portsFolder);

  // Open, then the keeper makes the ports agree with the pairs file; a
  // keeper that ends meanwhile is replaced by a new one. Throws as Open,
  // or std::runtime_error with the keeper's reason.
  static KeeperConnection Reconciled(const std::string& portsFolder, const std::string& keeperProgram);

  // Makes the ports agree with the pairs file. Throws KeeperEnded, or
  // std::runtime_error with the keeper's reason.
  void Reconcile();
  // Borrows the port `portName` for as long as this connection lasts; a
  // speed that no program set becomes `baud`. Throws std::runtime_error
  // with the keeper's reason.
  LentPort Take(const std::string& portName, unsigned baud);

  // Gives back a port that this connection took and no longer uses; a
  // keeper that cannot be asked takes it back when the connection ends.
  void GiveBack(const std::string& portName) noexcept;

  int fd() const { return socket_.get(); }
  // The keeper's process id, as the kernel tells it (SO_PEERCRED); 0 when it cannot.
  pid_t KeeperPid() const;

 private:
  KeeperConnection(std::string portsFolder, UniqueFd socket)
      : portsFolder_(std::move(portsFolder)), socket_(std::move(socket)) {}
  Message Ask(const std::string& request);

  std::string portsFolder_;
  UniqueFd socket_;
};

}  // namespace brisko::ports
