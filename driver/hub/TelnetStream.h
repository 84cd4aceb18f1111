#pragma once
// The TCP side of an RFC 2217 bridge: a ByteStream over the connection that
// speaks Telnet with COM-PORT-OPTION underneath, so the pumps see plain
// serial data both ways.
//
// Reads decode the server's bytes in the pump's own buffer: commands are
// taken out, the data moves to the front. Writes double every byte 255 on
// the way out. Between the program's data the stream puts the client's own
// bytes: its answers to the server, its option requests, and the port
// settings and purges the bridge asks for. Those wait in a small queue
// (they are a few dozen bytes), which goes out as soon as it may:
//
//   Open           the requests go first, before anything of the program
//   Configure /    after the `dataBefore` program bytes that the pump has
//   SetLines /     taken already and not yet written, before any later one:
//   Purge          those were written under the settings the program had
//                  before it changed them (CommandQueue.h)
//   answers        at once, after what is queued before them
//
// The queue is flushed by every write, and by the stream itself when the
// socket has room and nobody writes: it keeps its own writable wait on the
// connection and hands the pump's wait on through it.
//
// When the server asks the client to hold its data (FLOWCONTROL-SUSPEND),
// writes take nothing until it resumes; the queue still goes.
//
// A server is never answered without bound, and never holds up the loop:
//  - While more than kQueueLimit of the client's bytes wait for room (a
//    server that sends and never reads), the server is not read either,
//    until it takes them; purges asked meanwhile are left out (those
//    queued do the same), and of settings changed meanwhile only the
//    latest go, whole, once it has taken the queue: what the hub holds for
//    it stays near the limit.
//  - A read takes one read of the connection: a server that sends nothing
//    but commands gets one buffer decoded per turn of the loop, like any
//    other stream, and other bridges have their turn in between.
//  - A negotiation loop is cut by the client (Negotiator.h) and told once.
//  - A server that sends more than kNegotiationRate negotiations within a
//    second (an honest one sends a dozen as it connects) is not read again
//    until that second is over: decoding a flood of requests costs the hub
//    one buffer per second, not the loop's every turn.
//
// Data the server sends while the option is still asked (a banner, a
// busy server's "Port already in use") is held, up to kHeldLimit, and not
// given to the pump; it is told as the server's words once the option is
// settled or the connection ends. Agreed, the words were the server's, and
// they are dropped; refused or unanswered within the bound, the link is
// plain data and they go to the pump first. The option's bound and the
// commands' bounds run on the alarm, only while something waits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Alarm.h"
#include "ByteStream.h"
#include "Client.h"
#include "CommandQueue.h"

namespace brisko::hub {

class TelnetStream final : public ByteStream {
 public:
  static constexpr std::size_t kQueueLimit = std::size_t{4} * 1024;
  static constexpr std::size_t kHeldLimit = std::size_t{1} * 1024;
  static constexpr std::uint64_t kNegotiationRate = 1024;
  static constexpr std::chrono::seconds kRateWindow{1};

  // What the bridge is told, each from the event loop; any may be empty.
  struct Events {
    // The COM-PORT-OPTION outcome changed (agreed, refused, unanswered).
    std::function<void(rfc2217::ComPortStatus)> settled;
    // A command that the server did not answer within its bound.
    std::function<void(const rfc2217::ComPortCommand&)> gaveUp;
    // The server kept asking for `option`: no longer answered (once per connection).
    std::function<void(std::uint8_t option)> loopCut;
    // The data that the server sent before the option was settled.
    std::function<void(std::string_view bytes)> spoke;
    // The server notified a modem state other than its last (ComPort.h's bits).
    std::function<void(std::uint8_t state)> modemState;
  };

  // `connection`: the TCP stream, and `alarm`, this stream's own; both
  // must outlive this one.
  TelnetStream(ByteStream& connection, Alarm& alarm, Events events);

  // A new connection: forgets what was queued for the last one and puts
  // the option requests first.
  void Open();
  // The connection is gone: nothing is queued until the next Open().
  void Close();
  // The program's settings, to go after `dataBefore` program bytes.
  void Configure(const rfc2217::PortSettings& settings, std::size_t dataBefore);
  void Purge(rfc2217::Purge what, std::size_t dataBefore);
  // The program's DTR, RTS and break, likewise: on a port that has them.
  void SetLines(const rfc2217::ProgramLines& lines, std::size_t dataBefore);
  // Someone reads the status: ask a silent server for its modem state, when due.
  void Watched();

  const rfc2217::Client& client() const { return client_; }

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override;
  void AwaitReadable(const Wake& wake) override;
  void AwaitWritable(const Wake& wake) override;

 private:
  // The program's settings or lines, to go after `dataBefore` program bytes.
  template <typename Value>
  void Change(const Value& value, std::size_t dataBefore);
  // Queues the client's bytes in `out_` after `dataBefore` more program bytes.
  void Queue(std::size_t dataBefore);
  // Writes what is due of the queue; false while some of it is due and
  // waits for room (or the write failed: `failure` says so).
  bool FlushDue(std::error_code& failure);
  // Flushes, and waits for room for what stays due.
  void FlushOrWait();
  void OnWritable(const std::error_code& error);
  void WakeWriter(const std::error_code& error);
  void WakeReader(const std::error_code& error);
  void OnReadable(const std::error_code& error);
  // Whether the server may not be read now: too much is owed to it, or the
  // held data fills kHeldLimit while the option is asked.
  bool ReadBlocked() const;
  bool Holding() const;
  // Hands on held data to `into`, once the link is plain data.
  Transfer Release(std::span<std::byte> into);
  // What follows a change of the option's outcome from `before`.
  void Settled(rfc2217::ComPortStatus before);
  void TellLoop();
  // Counts the negotiations of the latest read against the rate.
  void Meter();
  // Sets the alarm for the client's next bound or the rate's window, or cancels it.
  void Arm();
  void OnAlarm();

  ByteStream& connection_;
  Alarm& alarm_;
  Events events_;
  rfc2217::Client client_;
  bool open_ = false;
  bool toldLoop_ = false;
  bool settingsOwed_ = false;  // settings left out while the queue was full
  std::optional<Alarm::Clock::time_point> armedFor_;
  // The rate's window: its start, and the negotiations counted when it began.
  Alarm::Clock::time_point windowStart_{};
  std::uint64_t windowFirst_ = 0;
  std::optional<Alarm::Clock::time_point> throttledUntil_;
  std::string held_;          // the server's data while the option is asked
  std::size_t released_ = 0;  // of held_, handed on
  std::string out_;           // the client's bytes, filled by the client

  // The client's bytes not yet written, each in its place among the program's.
  CommandQueue queue_;
  // The second half of a doubled 255 whose first half was written.
  bool owedEscape_ = false;
  std::vector<char> escaped_;  // program bytes with 255 doubled, on their way

  Wake onWritable_;
  Wake onReadable_;
  const Wake* writer_ = nullptr;  // the pump's writable wait, handed on
  const Wake* reader_ = nullptr;  // the pump's readable wait, likewise
  bool writableAwaited_ = false;  // our own wait on the connection is under way
  bool readableAwaited_ = false;
  bool readerBlocked_ = false;  // the pump's readable wait waits for ReadBlocked() to end
};

}  // namespace brisko::hub
