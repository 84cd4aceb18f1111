#pragma once
// The server side of one bridge: its connection (a Connector), made while
// the bridge wants it, given up when it fails or is lost, and made again
// after the retry delay, with the one state that people are told
// (ServerLink) and the log lines of each change (ServerLinkText).
//
//   closed, wanted (Ensure) ...... a try starts: `connecting`
//   the try succeeds ............. Connected: `connected`
//   the try fails, or the
//     connection is lost (Lost) .. `ended`, then closed (`closed`); the
//                                  next try after the retry delay while
//                                  still wanted, else the bridge waits
//   the retry delay over ......... a try again while wanted
//   Disconnect ................... closed (`closed`); the bridge waits
//   Stop ......................... closed for good; nothing more happens
//
// The bridge joins the connection to its port through the hooks, each
// called once the step has changed: `closed` sees the link closed already.
// A try that ends after Stop, or was aborted by a close, is not reported.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "Alarm.h"
#include "Connector.h"
#include "DropReason.h"
#include "RetryDelay.h"
#include "ServerLink.h"

namespace brisko::hub {

class ServerConnection {
 public:
  struct Hooks {
    // Whether the bridge wants the connection now.
    std::function<bool()> wanted;
    // What the bridge waits for, for the log: "waiting to open the port".
    std::function<std::string()> waitingText;
    // A try starts: bytes the program writes meanwhile wait for it.
    std::function<void()> connecting;
    // The connection is up: the bridge joins it to the port.
    std::function<void()> connected;
    // A try failed or the connection was lost, before it is closed; on a
    // link given up for want of an answer, with the bytes sent that the
    // server never acknowledged (else 0).
    std::function<void(std::uint64_t unacknowledged)> ended;
    // The connection was closed: the program's bytes from now on are
    // dropped under `why`; `wasConnected` tells whether it had been up.
    std::function<void(DropReason why, bool wasConnected)> closed;
    // A line for the log, and a failure's line that the log holds back
    // when it repeats the last one (`detail` follows it).
    std::function<void(const std::string& text)> say;
    std::function<void(const std::string& text, const std::string& detail)> sayFailure;
  };

  // The alarm is the retry delay's own and must outlive this.
  ServerConnection(std::unique_ptr<Connector> connector, Alarm& alarm, RetryDelay delay, Hooks hooks);

  const ServerLink& link() const { return link_; }
  ServerLink::Step step() const { return link_.step(); }
  Connector& connector() { return *connector_; }
  const Connector& connector() const { return *connector_; }

  // Dates the first state.
  void Start();
  // Starts a try when the connection is wanted and closed.
  void Ensure();
  // The connection failed while up (a stream ended or failed); ignored
  // unless connected.
  void Lost(const std::error_code& error);
  // The connection is no longer wanted for `cause` ("the port was
  // closed"): closed, told when it was up, and the bridge waits.
  void Disconnect(const std::string& cause);
  // Something outside the connection failed, for the status's last error.
  void Record(const std::string& text);
  void Stop();

 private:
  void OnOutcome(const Connector::Outcome& outcome);
  void Drop(DropReason why);
  void RetryLater(BridgeState failure, const std::string& text);
  void Tell(const std::optional<ServerLink::Entered>& entered);

  std::unique_ptr<Connector> connector_;
  Hooks hooks_;
  ServerLink link_;
  bool stopped_ = false;
};

}  // namespace brisko::hub
