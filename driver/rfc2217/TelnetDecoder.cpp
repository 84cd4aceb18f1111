#include "TelnetDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Telnet.h"

namespace brisko::rfc2217 {

namespace {

struct Run {
  std::size_t length;  // bytes before the next IAC, or all of them
  bool iac;            // whether an IAC ends the run
};

// Runs without an IAC are moved whole: most data has few or none.
Run RunToIac(std::span<const std::uint8_t> bytes) {
  const void* const iac = std::memchr(bytes.data(), telnet::kIac, bytes.size());
  if (iac == nullptr) return {bytes.size(), false};
  return {static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes.data()), true};
}

}  // namespace

std::size_t TelnetDecoder::Decode(std::span<char> bytes, Handler& handler) {
  // Each byte taken yields at most one data byte, so the data written back
  // never overtakes the bytes still to be read.
  auto* const base = reinterpret_cast<std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t kept = 0;
  std::size_t at = 0;
  while (at < size) {
    switch (state_) {
      case State::Data: {
        const auto [run, iac] = RunToIac(std::span(base + at, size - at));
        if (kept != at) std::memmove(base + kept, base + at, run);
        kept += run;
        at += run + (iac ? 1 : 0);
        if (iac) state_ = State::Iac;
        break;
      }
      case State::Iac: {
        const std::uint8_t byte = base[at++];
        state_ = State::Data;
        if (byte == telnet::kIac || byte < telnet::kSe) {
          if (byte != telnet::kIac) ++malformed_;
          base[kept++] = byte;
        } else if (byte == telnet::kSb) {
          subLength_ = 0;
          subOverflow_ = false;
          state_ = State::Sub;
        } else if (byte >= telnet::kWill) {
          verb_ = byte;
          state_ = State::Option;
        }
        break;
      }
      case State::Option:
        handler.Negotiation(verb_, base[at++]);
        state_ = State::Data;
        break;
      case State::Sub: {
        const auto [run, iac] = RunToIac(std::span(base + at, size - at));
        Keep(std::span(base + at, run));
        at += run + (iac ? 1 : 0);
        if (iac) state_ = State::SubIac;
        break;
      }
      case State::SubIac: {
        const std::uint8_t byte = base[at];
        if (byte == telnet::kSe) {
          ++at;
          EndSubnegotiation(handler);
          state_ = State::Data;
        } else if (byte == telnet::kIac || byte < telnet::kSe) {
          // A doubled 255, or (faulty) an undoubled one before a value byte.
          if (byte != telnet::kIac) ++malformed_;
          const std::array<std::uint8_t, 2> pair{telnet::kIac, byte};
          Keep(std::span(pair).first(byte == telnet::kIac ? 1 : 2));
          ++at;
          state_ = State::Sub;
        } else {
          // The server started another command without ending this one: the
          // command is read as such, from the IAC already taken.
          ++malformed_;
          state_ = State::Iac;
        }
        break;
      }
    }
  }
  return kept;
}

void TelnetDecoder::Keep(std::span<const std::uint8_t> bytes) {
  const std::size_t fit = std::min(bytes.size(), sub_.size() - subLength_);
  std::copy_n(bytes.begin(), fit, sub_.begin() + static_cast<std::ptrdiff_t>(subLength_));
  subLength_ += fit;
  if (fit < bytes.size()) subOverflow_ = true;
}

void TelnetDecoder::EndSubnegotiation(Handler& handler) {
  if (subOverflow_) {
    ++overlong_;
  } else if (subLength_ == 0) {
    ++malformed_;
  } else {
    handler.Subnegotiation(sub_[0], std::span<const std::uint8_t>(sub_.data() + 1, subLength_ - 1));
  }
}

}  // namespace brisko::rfc2217
