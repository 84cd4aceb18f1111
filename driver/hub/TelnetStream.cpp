#include "TelnetStream.h"

#include <algorithm>
#include <asio/error.hpp>
#include <cstring>
#include <utility>

#include "TelnetEscape.h"

namespace brisko::hub {

namespace {

// Program bytes escaped per write: a doubled chunk fills a pump's write.
constexpr std::size_t kEscapeChunk = std::size_t{8} * 1024;
constexpr char kIac = static_cast<char>(0xFF);

std::span<char> Chars(std::span<std::byte> bytes) {
  return {reinterpret_cast<char*>(bytes.data()), bytes.size()};  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

std::span<const char> Chars(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()),  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
          bytes.size()};
}

std::span<const std::byte> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()),  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
          text.size()};
}

}  // namespace

TelnetStream::TelnetStream(ByteStream& connection, std::function<void(rfc2217::ComPortStatus)> settled)
    : connection_(connection),
      settled_(std::move(settled)),
      escaped_(2 * kEscapeChunk),
      onWritable_([this](const std::error_code& error) { OnWritable(error); }) {}

void TelnetStream::Open() {
  open_ = true;
  queue_.clear();
  dataBefore_ = 0;
  owedEscape_ = false;
  client_.Start(out_);
  Queue(0);
}

void TelnetStream::Close() { open_ = false; }

void TelnetStream::Configure(const rfc2217::PortSettings& settings, std::size_t dataBefore) {
  // Kept while closed too: the next connection starts from them.
  client_.Configure(settings, out_);
  Queue(dataBefore);
}

void TelnetStream::Purge(rfc2217::Purge what, std::size_t dataBefore) {
  client_.SendPurge(what, out_);
  Queue(dataBefore);
}

void TelnetStream::Queue(std::size_t dataBefore) {
  if (!open_) out_.clear();
  if (out_.empty()) return;
  // Queued bytes keep their order: a later entry that is due sooner takes
  // the earlier ones with it (only answers are due at once, and they come
  // while settings wait behind program bytes only when the socket is full).
  dataBefore_ = queue_.empty() ? dataBefore : std::min(dataBefore_, dataBefore);
  queue_ += out_;
  out_.clear();
  FlushOrWait();
}

bool TelnetStream::FlushDue(std::error_code& failure) {
  if (owedEscape_) {
    const Transfer sent = connection_.Write(Bytes(std::string_view(&kIac, 1)));
    if (sent.ended) failure = sent.ended;
    if (sent.bytes == 0) return false;
    owedEscape_ = false;
  }
  if (queue_.empty() || dataBefore_ > 0) return true;
  const Transfer sent = connection_.Write(Bytes(queue_));
  if (sent.ended) failure = sent.ended;
  queue_.erase(0, sent.bytes);
  return queue_.empty();
}

void TelnetStream::FlushOrWait() {
  std::error_code failure;
  if (FlushDue(failure) || failure) return;  // a failure shows at the pump's next write
  if (!writableAwaited_) {
    writableAwaited_ = true;
    connection_.AwaitWritable(onWritable_);
  }
}

void TelnetStream::OnWritable(const std::error_code& error) {
  writableAwaited_ = false;
  if (error) {
    WakeWriter(error);
    return;
  }
  std::error_code failure;
  const bool flushed = FlushDue(failure);
  if (!flushed && !failure) {
    FlushOrWait();
    return;
  }
  if (!client_.server().suspended()) WakeWriter({});
}

void TelnetStream::WakeWriter(const std::error_code& error) {
  const Wake* writer = std::exchange(writer_, nullptr);
  if (writer != nullptr) (*writer)(error);
}

Transfer TelnetStream::Read(std::span<std::byte> into) {
  for (;;) {
    const Transfer got = connection_.Read(into);
    if (got.bytes == 0) return got;
    const rfc2217::ComPortStatus before = client_.comPort();
    const bool wasSuspended = client_.server().suspended();
    const std::size_t data = client_.Receive(Chars(into.first(got.bytes)), out_);
    Queue(0);
    if (client_.comPort() != before && settled_) settled_(client_.comPort());
    // The pump may be waiting to write: the resume is its wake-up.
    if (wasSuspended && !client_.server().suspended() && writer_ != nullptr && !writableAwaited_) {
      writableAwaited_ = true;
      connection_.AwaitWritable(onWritable_);
    }
    if (data > 0 || got.mustWait) return {data, got.mustWait, {}};
  }
}

Transfer TelnetStream::Write(std::span<const std::byte> from) {
  std::error_code failure;
  if (!FlushDue(failure)) return {0, !failure, failure};
  if (client_.server().suspended()) return {0, true, {}};
  // Only the program bytes due before the queued ones go now.
  std::size_t take = std::min(from.size(), kEscapeChunk);
  if (!queue_.empty()) take = std::min(take, dataBefore_);
  const rfc2217::EscapeProgress escaped = rfc2217::Escape(Chars(from.first(take)), escaped_);
  const Transfer sent = connection_.Write(std::as_bytes(std::span(escaped_).first(escaped.written)));
  if (sent.ended) return {0, false, sent.ended};
  // The program bytes that went, the one whose doubling was cut in half included.
  std::size_t taken = 0;
  for (std::size_t out = 0; out < sent.bytes; ++taken) {
    const bool doubled = escaped_[out] == kIac;
    out += doubled ? 2 : 1;
    if (out > sent.bytes) owedEscape_ = true;
  }
  if (!queue_.empty()) {
    dataBefore_ -= taken;
    if (dataBefore_ == 0) FlushOrWait();
  }
  return {taken, sent.mustWait || sent.bytes < escaped.written || taken == 0, {}};
}

void TelnetStream::AwaitReadable(const Wake& wake) { connection_.AwaitReadable(wake); }

void TelnetStream::AwaitWritable(const Wake& wake) {
  writer_ = &wake;
  if (!writableAwaited_) {
    writableAwaited_ = true;
    connection_.AwaitWritable(onWritable_);
  }
}

}  // namespace brisko::hub
