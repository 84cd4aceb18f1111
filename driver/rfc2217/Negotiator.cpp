#include "Negotiator.h"

#include "Telnet.h"

namespace brisko::rfc2217 {

namespace {

// The server's side of COM-PORT-OPTION would be the server controlling the
// client's port: refused like any option the client does not know.
bool WantedRemotely(std::uint8_t option) { return option == telnet::kBinary || option == telnet::kSuppressGoAhead; }

void Append(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

void Negotiator::Open(std::string& out) {
  local_.fill(State::No);
  remote_.fill(State::No);
  comPortRefused_ = false;
  const auto ask = [&out](State& state, std::uint8_t verb, std::uint8_t option) {
    state = State::Asked;
    Append(out, verb, option);
  };
  ask(local_[telnet::kComPort], telnet::kWill, telnet::kComPort);
  ask(local_[telnet::kBinary], telnet::kWill, telnet::kBinary);
  ask(remote_[telnet::kBinary], telnet::kDo, telnet::kBinary);
  ask(local_[telnet::kSuppressGoAhead], telnet::kWill, telnet::kSuppressGoAhead);
  ask(remote_[telnet::kSuppressGoAhead], telnet::kDo, telnet::kSuppressGoAhead);
}

void Negotiator::Received(std::uint8_t verb, std::uint8_t option, std::string& out) {
  switch (verb) {
    case telnet::kWill:
    case telnet::kWont:
      if (verb == telnet::kWont && option == telnet::kComPort && local_[option] == State::Asked) {
        local_[option] = State::No;
      }
      Side(remote_[option], WantedRemotely(option), verb == telnet::kWill, telnet::kDo, telnet::kDont, option, out);
      break;
    case telnet::kDo:
    case telnet::kDont: {
      const bool wanted = option == telnet::kComPort ? !comPortRefused_
                                                     : option == telnet::kBinary || option == telnet::kSuppressGoAhead;
      Side(local_[option], wanted, verb == telnet::kDo, telnet::kWill, telnet::kWont, option, out);
      break;
    }
    default:
      break;
  }
  if (option == telnet::kComPort && local_[option] == State::No) comPortRefused_ = true;
}

void Negotiator::Side(State& state, bool wanted, bool enable, std::uint8_t agree, std::uint8_t refuse,
                      std::uint8_t option, std::string& out) {
  if (enable) {
    if (state == State::Asked) {
      state = State::Yes;  // the answer to our request: nothing to say
    } else if (state == State::No) {
      if (wanted) state = State::Yes;
      Append(out, wanted ? agree : refuse, option);
    }
  } else {
    if (state == State::Yes) Append(out, refuse, option);  // acknowledged, as a switch-off must be
    state = State::No;
  }
}

ComPortStatus Negotiator::comPort() const {
  switch (local_[telnet::kComPort]) {
    case State::Yes:
      return ComPortStatus::Agreed;
    case State::Asked:
      return ComPortStatus::Asked;
    case State::No:
      break;
  }
  return ComPortStatus::Refused;
}

}  // namespace brisko::rfc2217
