#pragma once
// A pty port as the port keeper owns it (KeptPort.h): a pseudo-terminal,
// raw from the start, published as the link <ports folder>/<port name>
// (PortLink.h) under the port's lock.
//
// It is lent to one hub at a time (PortHandOff.h): while lent, the keeper
// does nothing with it, not even wake up for its bytes (LendableFd.h), and
// the hub reads and writes the master. While not
// lent and a program holds the slave, the keeper reads what the program
// writes and drops it, counted for the next hub (dropped "no hub"): a
// program's writes never block, and what no hub relayed is never delivered
// later. Opens are learnt from the slave watch, the last close from the
// master reading EIO; an unheld master is never waited on (it reports
// POLLHUP for ever), so a port costs nothing while nobody uses it.
//
// Made in this order, each step undone if a later one fails: the port's
// lock, the pseudo-terminal, its watch, and last the link, so a program
// that finds the port finds a working one. The link goes first when it ends.

#include <asio/io_context.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "FileLock.h"
#include "HubLog.h"
#include "KeptPort.h"
#include "LendableFd.h"
#include "PortLink.h"
#include "SlaveWatch.h"

namespace brisko::ports {

class KeptPty final : public KeptPort {
 public:
  // The speed a port is made with: the one most serial programs open at.
  static constexpr unsigned kMadeBaud = 9600;

  // Throws std::runtime_error or std::system_error naming the port.
  KeptPty(asio::io_context& io, hub::SlaveWatch& watch, hub::HubLog& log, const std::string& portsFolder,
          const std::string& portName);
  KeptPty(const KeptPty&) = delete;
  KeptPty& operator=(const KeptPty&) = delete;
  ~KeptPty() override;

  PortDevice device() const override { return PortDevice::Pty; }
  std::optional<std::uint64_t> borrower() const override { return borrower_; }
  // A speed that no program set becomes `baud`; the master is attached.
  KeeperAnswer Lend(std::uint64_t borrower, unsigned baud) override;
  void TakeBack() override;

 private:
  int master() { return master_.get(); }
  void OnOpened();
  void Drain();
  void Drained(std::uint64_t round);

  std::string name_;
  hub::HubLog& log_;
  hub::FileLock lock_;
  LendableFd master_;
  std::string slavePath_;
  unsigned speed_ = 0;  // the termios speed constant the keeper set last
  std::optional<hub::SlaveWatch::Registration> watch_;
  std::optional<std::uint64_t> borrower_;
  bool draining_ = false;
  std::uint64_t round_ = 0;  // a wait of an earlier round is stale
  std::uint64_t dropped_ = 0;
  std::optional<hub::PortLink> link_;
};

}  // namespace brisko::ports
