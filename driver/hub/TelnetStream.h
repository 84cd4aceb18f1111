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
//   Purge          taken already and not yet written, before any later one:
//                  those were written under the settings the program had
//                  before it changed them
//   answers        at once (after any queue before them)
//
// The queue is flushed by every write, and by the stream itself when the
// socket has room and nobody writes: it keeps its own writable wait on the
// connection and hands the pump's wait on through it.
//
// When the server asks the client to hold its data (FLOWCONTROL-SUSPEND),
// writes take nothing until it resumes; the queue still goes.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ByteStream.h"
#include "Client.h"

namespace brisko::hub {

class TelnetStream final : public ByteStream {
 public:
  // `connection`: the TCP stream, which must outlive this one.
  // `settled`: called after each read when the COM-PORT-OPTION outcome has
  // changed (agreed or refused), for the bridge to tell.
  TelnetStream(ByteStream& connection, std::function<void(rfc2217::ComPortStatus)> settled);

  // A new connection: forgets what was queued for the last one and puts
  // the option requests first.
  void Open();
  // The connection is gone: nothing is queued until the next Open().
  void Close();
  // The program's settings, to go after `dataBefore` program bytes.
  void Configure(const rfc2217::PortSettings& settings, std::size_t dataBefore);
  void Purge(rfc2217::Purge what, std::size_t dataBefore);

  const rfc2217::Client& client() const { return client_; }

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override;
  void AwaitReadable(const Wake& wake) override;
  void AwaitWritable(const Wake& wake) override;

 private:
  // Queues the client's bytes in `out_` after `dataBefore` more program bytes.
  void Queue(std::size_t dataBefore);
  // Writes what is due of the queue; false while some of it is due and
  // waits for room (or the write failed: `failure` says so).
  bool FlushDue(std::error_code& failure);
  // Flushes, and waits for room for what stays due.
  void FlushOrWait();
  void OnWritable(const std::error_code& error);
  void WakeWriter(const std::error_code& error);

  ByteStream& connection_;
  std::function<void(rfc2217::ComPortStatus)> settled_;
  rfc2217::Client client_;
  bool open_ = false;
  std::string out_;  // the client's bytes, filled by the client

  // The client's bytes not yet written, in order; the front is due once
  // `dataBefore_` more program bytes have been written.
  std::string queue_;
  std::size_t dataBefore_ = 0;
  // The second half of a doubled 255 whose first half was written.
  bool owedEscape_ = false;
  std::vector<char> escaped_;  // program bytes with 255 doubled, on their way

  Wake onWritable_;
  const Wake* writer_ = nullptr;  // the pump's writable wait, handed on
  bool writableAwaited_ = false;  // our own wait on the connection is under way
};

}  // namespace brisko::hub
