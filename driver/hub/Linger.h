#pragma once
// Whether a condition that comes and goes wants the bridge's connection:
// while it holds, for the disconnect delay after it ends, and then, while
// the program's last bytes are on their way to the server, until they are
// delivered. A bridge that connects on open follows one condition: that a
// program holds the port (a pty port, or a CUSE port whose signal has no
// wire), or that the program holds the line that the connect signal
// follows on (a CUSE port: CuseWiring.h).
//
//   Off        --on--> On
//   On         --off--> Lingering (the delay runs)
//   Lingering  --on--> On; --delay over--> Draining while bytes are
//              under way on a connection, else Off
//   Draining   --on--> On; --bytes delivered--> Off; --the
//              connection ended--> Off, not told
//
// Each entry into Off after On is told (`off`): the bridge then drops its
// connection. The delay runs on the alarm, which rings only while the
// condition lingers.

#include <chrono>
#include <functional>

#include "Alarm.h"

namespace brisko::hub {

class Linger {
 public:
  enum class State { Off, On, Lingering, Draining };

  struct Hooks {
    // Whether the program's bytes are under way to the server on a
    // connection, made or being made.
    std::function<bool()> bytesUnderWay;
    std::function<void()> off;
  };

  // The alarm is this machine's own and must outlive it.
  Linger(Alarm& alarm, std::chrono::milliseconds delay, Hooks hooks);

  // The condition as last told: on or off.
  void Set(bool on);
  // The bytes under way were delivered: off, and told.
  void Delivered();
  // The connection ended: off while draining, without a word (the bridge
  // is handling the end itself).
  void ConnectionEnded();
  // Off for good, without a word: the bridge stops.
  void Stop();

  State state() const { return state_; }
  bool Wanted() const { return state_ != State::Off; }

 private:
  void OnDelayOver();
  void TurnOff();

  Alarm& alarm_;
  const std::chrono::milliseconds delay_;
  Hooks hooks_;
  State state_ = State::Off;
};

}  // namespace brisko::hub
