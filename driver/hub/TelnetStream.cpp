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

TelnetStream::TelnetStream(ByteStream& connection, Alarm& alarm, Events events)
    : connection_(connection),
      alarm_(alarm),
      events_(std::move(events)),
      client_([&alarm] { return alarm.Now(); }),
      escaped_(2 * kEscapeChunk),
      onWritable_([this](const std::error_code& error) { OnWritable(error); }),
      onReadable_([this](const std::error_code& error) { OnReadable(error); }) {
  alarm_.Bind([this] { OnAlarm(); });
}

void TelnetStream::Open() {
  open_ = true;
  toldLoop_ = false;
  settingsOwed_ = false;
  queue_.Clear();
  held_.clear();
  released_ = 0;
  owedEscape_ = false;
  client_.Start(out_);
  windowStart_ = alarm_.Now();
  windowFirst_ = 0;
  throttledUntil_.reset();
  Queue(0);
  Arm();
}

void TelnetStream::Close() {
  open_ = false;
  held_.clear();
  released_ = 0;
  Arm();
}

template <typename Value>
void TelnetStream::Change(const Value& value, std::size_t dataBefore) {
  // Kept while closed too: the next connection starts from them. While the
  // queue is full they are only kept, not encoded: encoding would count
  // them as asked of the server, whose answer then seems overdue for
  // commands it never got.
  if (open_ && queue_.size() >= kQueueLimit) {
    client_.Want(value);
    settingsOwed_ = true;
    return;
  }
  client_.Configure(value, out_);
  Queue(dataBefore);
  Arm();
}

void TelnetStream::Configure(const rfc2217::PortSettings& settings, std::size_t dataBefore) {
  Change(settings, dataBefore);
}

void TelnetStream::SetLines(const rfc2217::ProgramLines& lines, std::size_t dataBefore) { Change(lines, dataBefore); }

void TelnetStream::Purge(rfc2217::Purge what, std::size_t dataBefore) {
  // A server that took none of the purges queued already gains nothing
  // from one more: those do the same once it reads.
  if (queue_.size() >= kQueueLimit) return;
  client_.SendPurge(what, out_);
  Queue(dataBefore);
  Arm();
}

void TelnetStream::Watched() {
  if (open_ && client_.AskModemState(out_)) Queue(0);
}

void TelnetStream::Queue(std::size_t dataBefore) {
  if (!open_) out_.clear();
  if (out_.empty()) return;
  queue_.Add(out_, dataBefore);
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
  for (std::string_view due = queue_.Due(); !due.empty(); due = queue_.Due()) {
    const Transfer sent = connection_.Write(Bytes(due));
    if (sent.ended) failure = sent.ended;
    queue_.Sent(sent.bytes);
    if (sent.bytes < due.size()) return false;
  }
  return true;
}

void TelnetStream::FlushOrWait() {
  std::error_code failure;
  const bool flushed = FlushDue(failure);
  if (failure) return;  // a failure shows at the pump's next write
  // A reader held back by the queue is woken from the loop, never from
  // within this call: the wait for room comes back at once.
  if ((!flushed || readerBlocked_) && !writableAwaited_) {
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
  bool flushed = FlushDue(failure);
  if (settingsOwed_ && queue_.size() < kQueueLimit) {
    settingsOwed_ = false;
    client_.SendSettingsAgain(out_);
    Queue(0);
    Arm();
    flushed = queue_.Due().empty();
  }
  if (readerBlocked_ && !ReadBlocked()) WakeReader({});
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

void TelnetStream::WakeReader(const std::error_code& error) {
  readerBlocked_ = false;
  const Wake* reader = std::exchange(reader_, nullptr);
  if (reader != nullptr) (*reader)(error);
}

void TelnetStream::OnReadable(const std::error_code& error) {
  readableAwaited_ = false;
  WakeReader(error);
}

bool TelnetStream::Holding() const { return open_ && client_.comPort() == rfc2217::ComPortStatus::Asked; }

bool TelnetStream::ReadBlocked() const {
  return queue_.size() >= kQueueLimit || (Holding() && held_.size() >= kHeldLimit) || throttledUntil_.has_value();
}

void TelnetStream::Meter() {
  const Alarm::Clock::time_point now = alarm_.Now();
  const std::uint64_t received = client_.negotiator().received();
  if (now >= windowStart_ + kRateWindow) {
    windowStart_ = now;
    windowFirst_ = received;
  }
  if (received - windowFirst_ > kNegotiationRate) throttledUntil_ = windowStart_ + kRateWindow;
}

Transfer TelnetStream::Release(std::span<std::byte> into) {
  const std::size_t count = std::min(into.size(), held_.size() - released_);
  std::memcpy(into.data(), held_.data() + released_, count);
  released_ += count;
  if (released_ == held_.size()) {
    held_.clear();
    released_ = 0;
  }
  return {count, false, {}};
}

Transfer TelnetStream::Read(std::span<std::byte> into) {
  if (!held_.empty() && !Holding()) return Release(into);
  if (ReadBlocked()) return {0, true, {}};
  const bool holding = Holding();
  // Held data must fit: each byte read yields at most one data byte.
  const std::size_t room = holding ? std::min(into.size(), kHeldLimit - held_.size()) : into.size();
  const Transfer got = connection_.Read(into.first(room));
  if (got.bytes == 0) {
    if (got.ended && holding && !held_.empty() && events_.spoke) events_.spoke(held_);
    return got;
  }
  const rfc2217::ComPortStatus before = client_.comPort();
  const bool wasSuspended = client_.server().suspended();
  const std::optional<std::uint8_t> modemBefore = client_.server().modemState();
  std::size_t data = client_.Receive(Chars(into.first(got.bytes)), out_);
  if (const auto modem = client_.server().modemState(); modem && modem != modemBefore && events_.modemState) {
    events_.modemState(*modem);
  }
  if (holding) {
    held_.append(Chars(into.first(data)).data(), data);
    data = 0;
  }
  Queue(0);
  TellLoop();
  Meter();
  if (client_.comPort() != before) Settled(before);
  Arm();
  // The pump may be waiting to write: the resume is its wake-up.
  if (wasSuspended && !client_.server().suspended() && writer_ != nullptr && !writableAwaited_) {
    writableAwaited_ = true;
    connection_.AwaitWritable(onWritable_);
  }
  if (data > 0) return {data, got.mustWait, {}};
  if (!held_.empty() && !Holding()) return Release(into);
  // Commands alone: the pump waits for the next turn of the loop, which
  // comes at once while the server has more.
  return {0, true, {}};
}

void TelnetStream::Settled(rfc2217::ComPortStatus before) {
  const rfc2217::ComPortStatus now = client_.comPort();
  if (before == rfc2217::ComPortStatus::Asked && !held_.empty()) {
    if (events_.spoke) events_.spoke(held_);
    if (now == rfc2217::ComPortStatus::Agreed) held_.clear();
  }
  if (events_.settled) events_.settled(now);
}

void TelnetStream::TellLoop() {
  const std::optional<std::uint8_t> cut = client_.negotiator().loopCut();
  if (!cut || std::exchange(toldLoop_, true)) return;
  if (events_.loopCut) events_.loopCut(*cut);
}

void TelnetStream::Arm() {
  std::optional<Alarm::Clock::time_point> due = open_ ? client_.NextDue() : std::nullopt;
  if (open_ && throttledUntil_ && (!due || *throttledUntil_ < *due)) due = throttledUntil_;
  if (due == armedFor_) return;
  armedFor_ = due;
  if (due) {
    alarm_.Set(*due);
  } else {
    alarm_.Cancel();
  }
}

void TelnetStream::OnAlarm() {
  armedFor_.reset();
  if (!open_) return;
  if (throttledUntil_ && alarm_.Now() >= *throttledUntil_) throttledUntil_.reset();
  const rfc2217::ComPortStatus before = client_.comPort();
  const rfc2217::Client::Overdue overdue = client_.Expire();
  if (overdue.option) Settled(before);
  for (const rfc2217::ComPortCommand& command : overdue.commands) {
    if (events_.gaveUp) events_.gaveUp(command);
  }
  Arm();
  // Held data that may go now, or a read that waited for the option.
  if (!ReadBlocked()) WakeReader({});
}

Transfer TelnetStream::Write(std::span<const std::byte> from) {
  std::error_code failure;
  if (!FlushDue(failure)) return {0, !failure, failure};
  if (client_.server().suspended()) return {0, true, {}};
  // Only the program bytes due before the queued ones go now.
  const std::size_t take = std::min({from.size(), kEscapeChunk, queue_.DataAllowed().value_or(from.size())});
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
  queue_.DataSent(taken);
  if (!queue_.Due().empty()) FlushOrWait();
  return {taken, sent.mustWait || sent.bytes < escaped.written || taken == 0, {}};
}

void TelnetStream::AwaitReadable(const Wake& wake) {
  reader_ = &wake;
  // A blocked reader is woken by room for the queue, or by the alarm.
  readerBlocked_ = ReadBlocked();
  if (readerBlocked_ || readableAwaited_) return;
  readableAwaited_ = true;
  connection_.AwaitReadable(onReadable_);
}

void TelnetStream::AwaitWritable(const Wake& wake) {
  writer_ = &wake;
  if (!writableAwaited_) {
    writableAwaited_ = true;
    connection_.AwaitWritable(onWritable_);
  }
}

}  // namespace brisko::hub
