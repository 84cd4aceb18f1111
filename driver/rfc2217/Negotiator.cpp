/*
 * Runs the telnet option exchange for one connection over two tables of states, one for the
 * client's side and one for the server's. Open() resets them and sends the requests. Received()
 * then picks the side a verb speaks of, Side() moves its state, and Answer() appends a reply
 * within the limit. Open() must come first on each connection, since a refusal and the answer
 * counts last until then.
 */
#include "Negotiator.h"

#include "Telnet.h"

namespace brisko::rfc2217 {

namespace {

bool Ours(std::uint8_t option) { return option == telnet::kBinary || option == telnet::kSuppressGoAhead; }

void Append(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

void Negotiator::Open(std::string& out) {
  local_.fill(State::No);
  remote_.fill(State::No);
  answers_.fill(0);
  loopCut_.reset();
  received_ = 0;
  comPortRefused_ = false;
  const auto ask = [&out](State& state, std::uint8_t verb, std::uint8_t option) {
    state = State::Asked;
    Append(out, verb, option);
  };
  // Only the client's side is asked for, so a server's WILL 44 finds remote_ at No and is answered
  // DO.
  ask(local_[telnet::kComPort], telnet::kWill, telnet::kComPort);
  ask(local_[telnet::kBinary], telnet::kWill, telnet::kBinary);
  ask(remote_[telnet::kBinary], telnet::kDo, telnet::kBinary);
  ask(local_[telnet::kSuppressGoAhead], telnet::kWill, telnet::kSuppressGoAhead);
  ask(remote_[telnet::kSuppressGoAhead], telnet::kDo, telnet::kSuppressGoAhead);
}

void Negotiator::Received(std::uint8_t verb, std::uint8_t option, std::string& out) {
  ++received_;
  const bool wanted = option == telnet::kComPort ? !comPortRefused_ : Ours(option);
  switch (verb) {
    case telnet::kWill:
    case telnet::kWont:
      Side(remote_[option], wanted, verb == telnet::kWill, telnet::kDo, telnet::kDont, option, out);
      break;
    case telnet::kDo:
    case telnet::kDont:
      Side(local_[option], wanted, verb == telnet::kDo, telnet::kWill, telnet::kWont, option, out);
      break;
    default:
      break;
  }
  // After Open() only the server's DONT turns the client's side off.
  if (option == telnet::kComPort && local_[option] == State::No && remote_[option] != State::Yes) {
    // Needs both sides off: a DONT 44 after the server's own WILL 44 was agreed leaves the option
    // in use.
    comPortRefused_ = true;
  }
}

void Negotiator::Side(State& state, bool wanted, bool enable, std::uint8_t agree, std::uint8_t refuse,
                      std::uint8_t option, std::string& out) {
  if (enable) {
    if (state == State::Asked) {
      state = State::Yes;  // the answer to our request: nothing to say
    } else if (state == State::No) {
      if (wanted) state = State::Yes;
      Answer(wanted ? agree : refuse, option, out);
    }
  } else {
    // A switch-off while still Asked is the server's reply to our request and gets no answer.
    if (state == State::Yes) Answer(refuse, option, out);  // acknowledged, as a switch-off must be
    state = State::No;
  }
}

void Negotiator::Answer(std::uint8_t verb, std::uint8_t option, std::string& out) {
  // Both sides of an option share this count, and the requests from Open() are outside it. The
  // fifth answer is dropped, though Side() still changes the state.
  if (answers_[option] == kAnswerLimit) {
    if (!loopCut_) loopCut_ = option;
    return;
  }
  ++answers_[option];
  Append(out, verb, option);
}

ComPortStatus Negotiator::comPort() const {
  if (comPortRefused_) return ComPortStatus::Refused;
  const bool agreed = local_[telnet::kComPort] == State::Yes || remote_[telnet::kComPort] == State::Yes;
  return agreed ? ComPortStatus::Agreed : ComPortStatus::Asked;
}

}  // namespace brisko::rfc2217
