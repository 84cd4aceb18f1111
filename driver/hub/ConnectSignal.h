#pragma once
// Whether a CUSE port's connect signal wants the bridge's connection: while
// the program holds the line that the signal follows on (CuseWiring.h: DTR
// for DSR and DCD, RTS for CTS), and for the disconnect delay after it
// drops; then, while the program's last bytes are on their way to the
// server, until they are delivered.
//
//   Off        --line on--> On
//   On         --line off--> Lingering (the delay runs)
//   Lingering  --line on--> On; --delay over--> Draining while bytes are
//              under way on a connection, else Off
//   Draining   --line on--> On; --bytes delivered--> Off; --the
//              connection ended--> Off, not told
//
// Each entry into Off after On is told (`off`): the bridge then drops its
// connection. The delay runs on the alarm, which rings only while a line
// that dropped lingers.

#include <chrono>
#include <functional>

#include "Alarm.h"

namespace brisko::hub {

class ConnectSignal {
 public:
  enum class State { Off, On, Lingering, Draining };

  struct Hooks {
    // Whether the program's bytes are under way to the server on a
    // connection, made or being made.
    std::function<bool()> bytesUnderWay;
    std::function<void()> off;
  };

  // `line` is the program's line followed (TIOCM_DTR or TIOCM_RTS); the
  // alarm is this signal's own and must outlive it.
  ConnectSignal(Alarm& alarm, int line, std::chrono::milliseconds delay, Hooks hooks);

  // The program's lines as the port last told them.
  void Lines(int programOutputs);
  // The bytes under way were delivered: off, and told.
  void Delivered();
  // The connection ended: off while draining, without a word (the bridge
  // is handling the end itself).
  void ConnectionEnded();

  State state() const { return state_; }
  bool Wanted() const { return state_ != State::Off; }
  // The line's name, for the log: "DTR" or "RTS".
  const char* lineName() const;

 private:
  void OnDelayOver();
  void TurnOff();

  Alarm& alarm_;
  const int line_;
  const std::chrono::milliseconds delay_;
  Hooks hooks_;
  State state_ = State::Off;
};

}  // namespace brisko::hub
