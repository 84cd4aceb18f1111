#pragma once
// One bridge: a published port joined to a TCP client connection.
//
// Construction acquires everything before the hub reports it started: the
// pair's lock, the server address, the port that the port keeper lent
// (PortHandOff.h; the keeper publishes it and keeps it when the hub ends):
// a pseudo-terminal and the watch on it, or a CUSE serial device's link. Any failure throws with a message naming the
// port, and nothing of the bridge stays behind. The program's bytes that
// the keeper dropped while no hub relayed them are counted as dropped "no
// hub" toward the server.
//
// At run time a program opening a pty port is learnt from the watch, the
// last holder closing it from the master reading EIO; a cuse port tells
// both through its count of holders. A cuse port whose link ends (the
// device or the keeper gone) is told in the log and the status, and serves
// no program from then on; the rest of the hub goes on. The TCP side connects at
// start, or, with a connect signal, while the port is held and for the
// disconnect delay after; on a cuse port a signal that has a wire (DSR, DCD,
// CTS: CuseWiring.h) follows the program's line instead. Either way one
// Linger decides it.
// A cuse port's program sees the hub side's DTR and RTS on while the bridge
// is connected (on an RFC 2217 bridge, what the server's modem state says),
// and its settings, lines, breaks and flushes go to an RFC 2217 server
// (Rfc2217Stage). A failed or lost connection is retried after
// about the reconnect time (RetryDelay) while it is wanted; the server's
// name is resolved at each try. Failures close this bridge's connection
// only; they never end the hub.
//
// Bytes the program writes while the bridge connects are held, in the
// receiving direction's buffer: what the port holds when the pump first
// reads it, up to kPumpSizes.capacity (about 16 KiB); then the pty is not
// read until connected, and the program waits. They go out once connected,
// in order, also when the program closed the port meanwhile (its Linger
// draining), and are dropped (counted under ConnectFailed) only when the
// connect fails.
//
// Each side has one named state: the port's changed in one place (SetPort),
// the connect signal's that of its Linger, the server side's that of its
// ServerLink, which ServerConnection drives with the connection itself:
//
//   port  Unheld     --opened--> Held
//         Held       --last holder closed--> Unheld
//         any        --Stop--> Stopped
//   signal           the Linger's, on while the port is Held (or the
//                    followed line on), then the disconnect delay, then
//                    until the program's last bytes are delivered
//   TCP   Closed     --connection wanted--> Connecting
//         Connecting --> Connected; --failed--> Waiting
//         Connected  --lost--> Waiting; --port closed--> Closed
//         Waiting    --reconnect time over--> Closed (and Connecting
//                    again while the connection is wanted)
//
// The connection is wanted while the bridge runs: always without a connect
// signal, else while its Linger wants it.
//
// What people are told is the ServerLink's LinkState (waiting, connecting,
// connected, or one of the failure states until the next try), each change
// written to the log. A try that fails the way the
// last one did is an identical repeated error, held back by the log.

#include <asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "BridgePort.h"
#include "BridgeStatus.h"
#include "CusePort.h"
#include "FileLock.h"
#include "HubConfig.h"
#include "HubLog.h"
#include "Linger.h"
#include "LinkState.h"
#include "OpeningWatch.h"
#include "PollWindow.h"
#include "PortHandOff.h"
#include "PortPair.h"
#include "PtyPort.h"
#include "Pump.h"
#include "Rfc2217Stage.h"
#include "ServerConnection.h"
#include "SlaveWatch.h"
#include "SteadyAlarm.h"

namespace brisko::hub {

struct BridgePlaces {
  std::string portsFolder;  // where the port is published
  std::string locksFolder;  // where the pair's lock lives
};

class Bridge {
 public:
  enum class PortState { Unheld, Held, Stopped };
  using TcpState = ServerLink::Step;

  // Each direction's fixed buffer, and what one gathered write holds at most.
  // About 16 KiB holds what a pty takes or gives in one go (four whole master
  // reads, about 12 KiB toward the program), and keeps 256 bridges within a
  // few MiB. Whole reads fill it exactly: no read is spent on a few bytes of
  // room at its end.
  static constexpr Pump::Sizes kPumpSizes{4 * PtyPort::kWholeMasterRead, std::size_t{4} * 1024};

  // Throws std::runtime_error (or std::system_error) naming the port when the
  // bridge cannot be set up.
  // `window` hears of each short message that goes through, either way.
  Bridge(asio::io_context& io, HubLog& log, SlaveWatch& watch, PollWindow& window, const BridgeConfig& config,
         const pairs::PortPair& pair, std::chrono::milliseconds reconnect, const BridgePlaces& places,
         ports::LentPort lent);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Why a bridge of `config` cannot be set up whatever its pair, or nullopt.
  static std::optional<std::string> Unusable(const BridgeConfig& config);

  void Start();
  // Closes the connection and ends every wait; the destructor then lets go
  // of the port and the lock.
  void Stop();

  const std::string& portName() const { return portName_; }
  const std::string& linkPath() const { return linkPath_; }
  // What programs open: the pty's slave or the cuse device's node.
  const std::string& devicePath() const { return port_->devicePath(); }
  PortState portState() const { return portState_; }
  TcpState tcpState() const { return server_.step(); }
  const LinkState& state() const { return server_.link().state(); }
  // The bridge as the status shows it, but for the holders of its port,
  // which the hub's scan adds beside the loop (BridgeParts puts it together).
  BridgeStatus Status();
  // The program's bytes toward the server, and the server's toward the program.
  const FlowCounters& toServer() const { return rx_.counters(); }
  const FlowCounters& toProgram() const { return tx_.counters(); }
  // What the device server reported, on an RFC 2217 bridge.
  std::optional<RemoteStatus> remote() const;

 private:
  void SetPort(PortState next);
  bool WantsConnection() const;
  // The connect signal follows the port's holders, not a line.
  bool FollowsHolders() const;
  // Where the pumps read the program's bytes, and meet the server: the
  // descriptors themselves, or an RFC 2217 bridge's stages over them.
  ByteStream& ProgramSide();
  ByteStream& ServerSide();

  void TakePort(asio::io_context& io, SlaveWatch& watch, const BridgeConfig& config, const pairs::PortPair& pair,
                ports::LentPort lent);
  bool ProgramArriving();
  void OnOpened();
  void OnHolders(unsigned holders);
  void Hold();
  void OnPortReadEnded(const std::error_code& error);
  void OnLastHolderClosed();
  void OnPortFailed(const std::string& why);
  void OnPortWriteFailed(const std::error_code& error);
  void OnRxDrained();
  bool LastBytesUnderWay() const;
  std::string WaitingText() const;

  void OnProgramLines(int lines);
  void OnLingerOver();
  void UpdateHubLines();

  ServerConnection::Hooks ServerHooks();
  void OnServerConnected();
  void OnServerEnded(std::uint64_t unacknowledged);
  void OnServerClosed(DropReason why, bool wasConnected);
  void ReportDropped();
  void ReportFlow();

  void Say(const std::string& text);

  HubLog& log_;
  const std::string portName_;

  std::optional<FileLock> pairLock_;
  const std::string linkPath_;  // the keeper's link to the port
  // The lent port: one of the two kinds, and port_ whichever it is.
  std::optional<PtyPort> pty_;
  std::optional<CusePort> cuse_;
  BridgePort* port_ = nullptr;
  std::optional<SlaveWatch::Registration> watch_;  // a pty port's
  std::optional<Rfc2217Stage> rfc2217_;
  std::optional<OpeningWatch> opening_;  // a raw bridge's server side
  // The connect signal, when there is one, and the program's line that it
  // follows on a cuse port (else it follows the port's holders).
  std::optional<SteadyAlarm> lingerAlarm_;
  std::optional<Linger> linger_;
  std::optional<int> followedLine_;
  // The hub side's lines as last sent to a cuse port (-1: none yet).
  int hubLines_ = -1;
  SteadyAlarm rxAlarm_;
  SteadyAlarm txAlarm_;
  Pump rx_;  // the program's bytes toward the server
  Pump tx_;  // the server's bytes toward the program
  SteadyAlarm reconnectAlarm_;
  ServerConnection server_;

  PortState portState_ = PortState::Unheld;
  // The port was opened by the bridge itself (BridgePort::TakeBackTowardProgram)
  // since the last open event.
  bool lookedIn_ = false;
  // Dropped bytes already told in the log, per direction.
  std::uint64_t toldToServer_ = 0;
  std::uint64_t toldToProgram_ = 0;
};

}  // namespace brisko::hub
