#include "Client.h"

#include <utility>

#include "Telnet.h"

namespace brisko::rfc2217 {

Client::Client(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

void Client::Start(std::string& out) {
  decoder_ = TelnetDecoder{};
  server_ = ServerState{};
  requests_.Clear();
  sent_.reset();
  sentLines_.reset();
  optionDue_ = clock_() + Requests::kAnswerBound;
  optionOverdue_ = false;
  masksSent_ = false;
  modemAskDue_.reset();
  negotiator_.Open(out);
}

ComPortStatus Client::comPort() const {
  const ComPortStatus status = negotiator_.comPort();
  return status == ComPortStatus::Asked && optionOverdue_ ? ComPortStatus::Unanswered : status;
}

std::size_t Client::Receive(std::span<char> bytes, std::string& out) {
  out_ = &out;
  const std::size_t data = decoder_.Decode(bytes, *this);
  out_ = nullptr;
  return data;
}

template <typename Value>
void Client::Update(const Value& value, std::optional<Value>& wanted, std::optional<Value>& sent, std::string& out) {
  wanted = value;
  if (comPort() != ComPortStatus::Agreed) return;
  for (const ComPortCommand& command : sent ? ChangeCommands(*sent, value) : SettingsCommands(value)) {
    Send(command, out);
  }
  sent = value;
}

void Client::Configure(const PortSettings& settings, std::string& out) { Update(settings, wanted_, sent_, out); }

void Client::Configure(const ProgramLines& lines, std::string& out) { Update(lines, wantedLines_, sentLines_, out); }

void Client::SendSettingsAgain(std::string& out) {
  sent_.reset();
  sentLines_.reset();
  if (wanted_) Configure(*wanted_, out);
  if (wantedLines_) Configure(*wantedLines_, out);
}

void Client::SendPurge(Purge what, std::string& out) {
  if (comPort() == ComPortStatus::Agreed) Send({ComPortCode::PurgeData, static_cast<std::uint32_t>(what)}, out);
}

void Client::Send(const ComPortCommand& command, std::string& out) {
  AppendCommand(command, out);
  requests_.Sent(command, clock_());
  if (command.code == ComPortCode::SetBaudRate) server_.AskedBaud(command.value);
}

bool Client::AskModemState(std::string& out) {
  const Clock::time_point now = clock_();
  if (comPort() != ComPortStatus::Agreed || server_.modemState() || !modemAskDue_ || now < *modemAskDue_) {
    return false;
  }
  // The client's NOTIFY-MODEMSTATE asks; servers answer with their own.
  AppendCommand({ComPortCode::NotifyModemState, 0}, out);
  modemAskDue_ = now + kModemStatePoll;
  return true;
}

std::optional<Client::Clock::time_point> Client::NextDue() const {
  std::optional<Clock::time_point> due = requests_.NextDue();
  if (optionDue_ && (!due || *optionDue_ < *due)) due = optionDue_;
  return due;
}

Client::Overdue Client::Expire() {
  const Clock::time_point now = clock_();
  Overdue overdue;
  if (optionDue_ && *optionDue_ <= now) {
    optionDue_.reset();
    optionOverdue_ = true;
    overdue.option = true;
  }
  overdue.commands = requests_.Expired(now);
  return overdue;
}

void Client::Negotiation(std::uint8_t verb, std::uint8_t option) {
  const bool agreed = comPort() == ComPortStatus::Agreed;
  negotiator_.Received(verb, option, *out_);
  if (comPort() != ComPortStatus::Asked && comPort() != ComPortStatus::Unanswered) optionDue_.reset();
  // Acting at the very answer, not once the read is decoded, keeps the
  // outcome the same however the server's bytes were cut into reads.
  if (agreed || comPort() != ComPortStatus::Agreed) return;
  if (wanted_) Configure(*wanted_, *out_);
  if (wantedLines_) Configure(*wantedLines_, *out_);
  // A server that turns the option off and on again keeps the masks it was
  // given; sending them at every turn would answer a flapping server in
  // proportion to its flapping, not to what it asked.
  if (!masksSent_) {
    AppendCommand({ComPortCode::SetLineStateMask, kLineStateMask}, *out_);
    AppendCommand({ComPortCode::SetModemStateMask, kModemStateMask}, *out_);
    masksSent_ = true;
  }
  // Servers notify the modem state as the mask arrives: ask only one
  // that stayed silent for a bound's time.
  modemAskDue_ = clock_() + Requests::kAnswerBound;
}

void Client::Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  if (option != telnet::kComPort) return;
  if (const std::optional<ComPortCommand> answer = server_.Take(payload)) requests_.Answered(*answer);
}

}  // namespace brisko::rfc2217
