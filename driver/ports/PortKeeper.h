#pragma once
// The port keeper (brisko-ports): one process per ports folder that owns
// every bridge's port from its pair's install to its remove (KeptPort.h),
// a pseudo-terminal or a CUSE serial device as the pair says, and lends
// them to the hub (PortHandOff.h).
//
// It serves <ports folder>/.ports.socket under the lock .ports.lock, which
// makes it the one keeper of the folder. On "reconcile" it reads the pairs
// file and makes the ports agree with it: a port of the pair's kind for each
// pair's name, none for a name that no pair has any more (a program that
// still holds such a port keeps its descriptor, but the port is gone from
// the folder); a port whose kind changed is made again. A pair whose port
// cannot be made is reported by a take of it, with the reason, and tried
// again at the next reconcile.
//
// A cuse port's device lives in the keeper (a thread of its own each), so
// it goes with its keeper: on a stop after its link; when the keeper is
// killed, with the keeper's descriptors, and the sweeper (LinkSweeper.h)
// then removes the link. A program that held it gets ENOTCONN; the next keeper,
// started by the next hub or pair command, makes it again.
//
// One thread, one event loop, and nothing that wakes by itself: with no
// request and no program writing to an unlent port, it sleeps in the kernel.
// It ends on SIGTERM or SIGINT, when its socket is removed from the folder
// (the folder being removed, at the end of the session or of a test), and
// once it keeps no port and its last connection closes: its ports go,
// links first. A client that connects just then is told that it ended
// (KeeperEnded) and starts a new one.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "HubLog.h"
#include "KeptCuse.h"
#include "KeptPort.h"
#include "PortPair.h"
#include "SlaveWatch.h"
#include "UniqueFd.h"

namespace brisko::ports {

class PortKeeper {
 public:
  // The devices of cuse ports, made with the keeper's loop (ServedCuse.h).
  using CuseMaker = std::function<CuseDeviceMaker(asio::io_context&)>;

  // Serves the socket of `portsFolder`, whose lock the caller holds, after
  // the pairs of `pairsFile`. Throws std::system_error "cannot serve
  // <socket path>: <OS text>".
  PortKeeper(hub::HubLog& log, std::string portsFolder, std::string pairsFile, const CuseMaker& makeCuse);
  PortKeeper(const PortKeeper&) = delete;
  PortKeeper& operator=(const PortKeeper&) = delete;
  ~PortKeeper();

  // Makes the ports agree with the pairs file; the reason when the file
  // cannot be read.
  std::optional<std::string> Reconcile();
  // Serves until a stop, reaping `sweeper` (LinkSweeper.h) should it end first.
  void Run(pid_t sweeper);

 private:
  struct Connection {
    asio::posix::stream_descriptor socket;
  };

  void Accept();
  void Listen(std::uint64_t id);
  void Answer(std::uint64_t id, const std::string& request);
  void Close(std::uint64_t id);
  KeeperAnswer Take(std::uint64_t id, const std::string& portName, unsigned baud);
  std::unique_ptr<KeptPort> MakePort(const pairs::PortPair& pair);
  void WatchTheFolder();
  void ReapTheSweeper();
  void Stop();

  hub::HubLog& log_;
  std::string portsFolder_;
  std::string pairsFile_;
  asio::io_context io_{ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  asio::signal_set signals_;
  asio::signal_set childEnded_;
  pid_t sweeper_ = 0;
  hub::SlaveWatch watch_;
  CuseDeviceMaker makeCuse_;
  asio::posix::stream_descriptor folderWatch_;  // inotify on the folder, for the socket's removal
  asio::posix::stream_descriptor listener_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 1;
  // Declared after the loop's objects: the ports go first, links first.
  std::map<std::string, std::unique_ptr<KeptPort>> ports_;
  std::map<std::string, std::string> failed_;  // why a pair's port could not be made, by port name
};

}  // namespace brisko::ports
