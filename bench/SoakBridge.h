#pragma once
// One bridge of the soak run, seen from both of its ends at once: the
// device server (a listener on 127.0.0.1 and its connections) and the
// serial program (the published port). Each end writes its own record
// stream toward the other and checks the stream that comes back.
//
// Faults are injected one at a time per bridge (bridges have theirs at
// once), each a small sequence of phases driven by Tick():
//
//   server restart   the server stops sending, ends its connection (half
//                    close: the hub reads to the end, and what it still
//                    sends is read and counted), stops listening for a
//                    while, listens again; over once the hub is back
//   program reopen   the server stops sending and the program reads until
//                    the line is quiet, closes the port for a while (a
//                    connect-on-open bridge: until the hub has hung up),
//                    opens it again; over once data flows both ways again
//   server stall     the server stops reading for a while
//   program stall    the program stops reading for a while
//   line change      the program sets another speed and stop bits
//
// Every injected close first lets what is under way arrive (the hub's own
// counts say when: it has taken all that was sent and holds nothing, and
// all it delivered has been read), so no byte is lost in the system's own
// buffers, which no relay can count: the bytes that the hub takes and does
// not deliver are its drops, and only those.

#include <poll.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "HubCounts.h"
#include "Relay.h"
#include "SequenceChecker.h"
#include "StreamSender.h"
#include "TcpListener.h"
#include "UniqueFd.h"

namespace brisko::bench {

enum class Fault { ServerRestart, ProgramReopen, ServerStall, ProgramStall, LineChange };
inline constexpr std::size_t kFaultKinds = 5;
const char* FaultName(Fault fault);

struct SoakBridgeSetup {
  BridgeSetup relay;              // its TCP port is the bridge's listener's
  double bytesPerSecond = 20000;  // each way, less on a paced line
};

// What one direction moved, as the harness saw it.
struct DirectionTally {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;     // every byte read, those read while ending something included
  std::uint64_t readAtFault = 0;  // of those, read while a fault closed something
  std::uint64_t missing = 0;      // sent, never received
  std::uint64_t gaps = 0;
  std::uint64_t misplaced = 0;  // changed, repeated or out of order
};

class SoakBridge {
 public:
  SoakBridge(std::size_t index, SoakBridgeSetup setup);

  std::size_t index() const { return index_; }
  const BridgeSetup& relaySetup() const { return setup_.relay; }
  // The port is published: open it, as the program does at start.
  void Start(std::filesystem::path portPath);

  // The descriptors to wait on now; OnReady() takes the same entries back.
  void Watch(std::vector<pollfd>& into) const;
  void OnReady(std::span<const pollfd> mine, Clock::time_point now);
  // Writes, moves the current fault on (asking `hub` when the line is
  // settled), and starts a new one when `faultsAllowed` and its time has
  // come. Throws std::runtime_error when a fault's phase has not finished
  // within its limit.
  void Tick(Clock::time_point now, bool faultsAllowed, std::mt19937_64& random, HubCounts& hub);

  bool InFault() const { return fault_.has_value(); }
  // The end of the run: both sides stop sending (and stall no more).
  void StopSending();
  // No fault under way, and both directions settled: all that was sent
  // has been taken, and all that was delivered read.
  bool Settled(Clock::time_point now, HubCounts& hub) const;
  // The bridge's name in the hub's counts, once started.
  const std::string& portName() const { return portName_; }
  // Judges what waits in the checkers; call once, at the very end.
  void Finish();

  DirectionTally toServer() const;
  DirectionTally toPort() const;
  const std::array<std::uint64_t, kFaultKinds>& faults() const { return faults_; }
  std::uint64_t resets() const { return resets_; }

 private:
  enum class Phase { Quieting, Away, Returning, Stalled };
  struct Connection {
    UniqueFd fd;
    bool ending = false;  // half closed by us: read to its end, then closed
  };

  void StartFault(Fault fault, Clock::time_point now, std::mt19937_64& random);
  void StepFault(Clock::time_point now, std::mt19937_64& random, HubCounts& hub);
  void EndFault(Clock::time_point now, std::mt19937_64& random);
  void SetPhase(Phase phase, Clock::time_point now, Clock::duration hold);

  bool Listen();
  void AcceptAll(Clock::time_point now);
  void ReadConnection(Connection& connection);
  void ReadPort();
  void EndConnections();
  void OpenPort();
  bool TowardPortSettled(Clock::time_point now, HubCounts& hub) const;
  Connection* Active();
  double LineRate() const;
  std::string Name() const;

  const std::size_t index_;
  SoakBridgeSetup setup_;
  std::filesystem::path portPath_;
  std::string portName_;  // as the hub names the bridge
  std::optional<TcpListener> listener_;
  std::vector<Connection> connections_;  // the last one not ending is the active one
  UniqueFd port_;
  int baud_ = 0;

  StreamSender fromProgram_;
  StreamSender fromServer_;
  SequenceChecker atServer_;
  SequenceChecker atPort_;
  std::uint64_t readAtServerInFault_ = 0;
  std::uint64_t readAtPortInFault_ = 0;
  bool serverReads_ = true;
  bool programReads_ = true;
  std::uint64_t resets_ = 0;

  std::optional<Fault> fault_;
  Phase phase_ = Phase::Quieting;
  Clock::time_point phaseStart_{};
  Clock::time_point phaseUntil_{};
  Clock::time_point nextFault_{};
  std::array<std::uint64_t, kFaultKinds> faults_{};
};

}  // namespace brisko::bench
