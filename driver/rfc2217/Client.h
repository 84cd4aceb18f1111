#pragma once
// The client end of one COM-PORT-OPTION connection, without any I/O: the
// caller moves the bytes, this decides what they mean and what to answer.
//
//   Start(out)           on each new connection; send `out` first
//   Receive(bytes, out)  server bytes: data comes back in place, answers in `out`
//   Configure(s, out)    the program's settings, whenever they may have changed
//   Configure(l, out)    the program's DTR, RTS and break, on a port that has them
//   SendPurge(what, out) the program emptied a buffer of its port
//
// Everything appended to `out` must reach the server before any program
// byte that comes later, and program bytes pass through Escape() on the
// way (TelnetEscape.h). Settings and purges go out only once the server has
// agreed to COM-PORT-OPTION: settings given before that are sent when it
// agrees, with the notification masks; after a refusal nothing is sent and
// the link carries data alone, which the caller reports (comPort()).
//
// Every request has a time bound (Requests::kAnswerBound), kept on the
// clock given at construction; the caller calls Expire() once NextDue()
// has come:
//   the option    no answer in time: comPort() says Unanswered (a server
//                 that does not speak RFC 2217), until it answers late
//   a command     given up (Requests.h) and returned once by Expire()
// Nothing waits on an answer: program data goes on all along.
//
// A server that never notifies its modem state is asked for it
// (AskModemState) no more often than kModemStatePoll.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ComPort.h"
#include "Negotiator.h"
#include "PortSettings.h"
#include "Requests.h"
#include "ServerState.h"
#include "TelnetDecoder.h"

namespace brisko::rfc2217 {

class Client final : private TelnetDecoder::Handler {
 public:
  // The line-state events worth a notification: errors and breaks. Data
  // ready and the register-empty bits change with every byte.
  static constexpr std::uint8_t kLineStateMask =
      line_state::kBreak | line_state::kFramingError | line_state::kParityError | line_state::kOverrun;
  // Every modem line and its change.
  static constexpr std::uint8_t kModemStateMask = 0xFF;
  static constexpr std::chrono::seconds kModemStatePoll{5};

  using Clock = Requests::Clock;

  // What passed its time bound, found by one Expire().
  struct Overdue {
    bool option = false;  // the server has not answered the option
    std::vector<ComPortCommand> commands;
  };

  explicit Client(std::function<Clock::time_point()> clock = &Clock::now);

  // Forgets the previous connection (the program's settings stay, to be
  // sent again) and appends the client's option requests to `out`.
  void Start(std::string& out);

  // Decodes `bytes` from the server in place; returns the count of data
  // bytes, now at the front of `bytes`. Answers go to `out`.
  std::size_t Receive(std::span<char> bytes, std::string& out);

  // Appends the commands for what differs from the settings sent last (all
  // of them the first time on a connection).
  void Configure(const PortSettings& settings, std::string& out);
  // Keeps `settings` as the program's latest without sending any: for a
  // caller that cannot send now and calls SendSettingsAgain later.
  void Want(const PortSettings& settings) { wanted_ = settings; }

  // Appends SET-CONTROL for the lines that differ from those sent last (all
  // of them the first time on a connection), once the option is agreed, as
  // Configure does; a client never given lines sends none.
  void Configure(const ProgramLines& lines, std::string& out);
  void Want(const ProgramLines& lines) { wantedLines_ = lines; }

  void SendPurge(Purge what, std::string& out);
  // Appends every one of the program's latest settings and lines, as if
  // none had been sent: for a caller that could not send some of them.
  void SendSettingsAgain(std::string& out);

  // Appends a request for the server's modem state when it is due: the
  // option agreed, no notification of it yet for a bound's time since,
  // and none asked within kModemStatePoll. Returns whether it asked.
  bool AskModemState(std::string& out);

  // When the next time bound passes, if one runs.
  std::optional<Clock::time_point> NextDue() const;
  // What passed its bound by now, each told once.
  Overdue Expire();

  ComPortStatus comPort() const;
  const Negotiator& negotiator() const { return negotiator_; }
  const ServerState& server() const { return server_; }
  const TelnetDecoder& decoder() const { return decoder_; }

 private:
  void Negotiation(std::uint8_t verb, std::uint8_t option) override;
  void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

  void Send(const ComPortCommand& command, std::string& out);
  // Keeps `value` as wanted, and once agreed sends what differs from `sent`.
  template <typename Value>
  void Update(const Value& value, std::optional<Value>& wanted, std::optional<Value>& sent, std::string& out);

  std::function<Clock::time_point()> clock_;
  TelnetDecoder decoder_;
  Negotiator negotiator_;
  ServerState server_;
  Requests requests_;
  std::optional<Clock::time_point> optionDue_;  // while the option's answer is awaited
  bool optionOverdue_ = false;
  bool masksSent_ = false;                        // on this connection
  std::optional<Clock::time_point> modemAskDue_;  // once agreed
  std::optional<PortSettings> wanted_;            // the program's latest
  std::optional<PortSettings> sent_;              // what this connection's server was asked for
  std::optional<ProgramLines> wantedLines_;       // likewise, the program's lines
  std::optional<ProgramLines> sentLines_;
  std::string* out_ = nullptr;  // where answers go during Receive()
};

}  // namespace brisko::rfc2217
