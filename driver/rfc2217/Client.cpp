#include "Client.h"

#include "Telnet.h"

namespace brisko::rfc2217 {

void Client::Start(std::string& out) {
  decoder_ = TelnetDecoder{};
  server_ = ServerState{};
  sent_.reset();
  negotiator_.Open(out);
}

std::size_t Client::Receive(std::span<char> bytes, std::string& out) {
  out_ = &out;
  const std::size_t data = decoder_.Decode(bytes, *this);
  out_ = nullptr;
  return data;
}

void Client::Configure(const PortSettings& settings, std::string& out) {
  wanted_ = settings;
  if (comPort() != ComPortStatus::Agreed) return;
  for (const ComPortCommand& command : sent_ ? ChangeCommands(*sent_, settings) : SettingsCommands(settings)) {
    AppendCommand(command, out);
  }
  sent_ = settings;
}

void Client::SendPurge(Purge what, std::string& out) const {
  if (comPort() == ComPortStatus::Agreed)
    AppendCommand({ComPortCode::PurgeData, static_cast<std::uint32_t>(what)}, out);
}

void Client::Negotiation(std::uint8_t verb, std::uint8_t option) {
  const bool agreed = comPort() == ComPortStatus::Agreed;
  negotiator_.Received(verb, option, *out_);
  // Acting at the very answer, not once the read is decoded, keeps the
  // outcome the same however the server's bytes were cut into reads.
  if (agreed || comPort() != ComPortStatus::Agreed) return;
  if (wanted_) Configure(*wanted_, *out_);
  AppendCommand({ComPortCode::SetLineStateMask, kLineStateMask}, *out_);
  AppendCommand({ComPortCode::SetModemStateMask, kModemStateMask}, *out_);
}

void Client::Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  if (option == telnet::kComPort) server_.Take(payload);
}

}  // namespace brisko::rfc2217
