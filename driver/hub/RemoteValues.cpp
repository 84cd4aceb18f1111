/*
 * Turns the status of the remote end into name and value texts, and into a hint for one particular
 * failure. A setting that holds no value is left out of the list instead of being shown with a
 * default, so a missing name means unknown, not off. The word helpers map each enumerator to a
 * fixed text.
 */
#include "RemoteValues.h"

#include <cstdint>
#include <string>

#include "ComPort.h"
#include "Requests.h"

namespace brisko::hub {

namespace {

// The switch has no default, so a compiler can warn about an enumerator without a case; a value
// outside the enumeration falls through to "unknown".
std::string OptionWord(rfc2217::ComPortStatus status) {
  switch (status) {
    case rfc2217::ComPortStatus::Asked:
      return "asked";
    case rfc2217::ComPortStatus::Agreed:
      return "agreed";
    case rfc2217::ComPortStatus::Refused:
      return "refused";
    case rfc2217::ComPortStatus::Unanswered:
      return "no-answer";
  }
  return "unknown";
}

std::string ParityWord(Parity parity) {
  switch (parity) {
    case Parity::None:
      return "none";
    case Parity::Odd:
      return "odd";
    case Parity::Even:
      return "even";
    case Parity::Mark:
      return "mark";
    case Parity::Space:
      return "space";
  }
  return "unknown";
}

std::string StopWord(rfc2217::StopBits stop) {
  switch (stop) {
    case rfc2217::StopBits::One:
      return "1";
    case rfc2217::StopBits::Two:
      return "2";
    case rfc2217::StopBits::OneAndHalf:
      return "1.5";
  }
  return "unknown";
}

std::string FlowWord(rfc2217::FlowControl flow) {
  switch (flow) {
    case rfc2217::FlowControl::None:
      return "none";
    case rfc2217::FlowControl::XonXoff:
      return "xon-xoff";
    case rfc2217::FlowControl::RtsCts:
      return "rts-cts";
  }
  return "unknown";
}

// Tests one bit of a mask: bits 0x30 with bit 0x10 leaves 0x10, "true"; with bit 0x40 it leaves 0,
// "false".
std::string Flag(std::uint8_t bits, std::uint8_t bit) { return (bits & bit) != 0 ? "true" : "false"; }

}  // namespace

std::vector<RemoteValue> RemoteValuesOf(const RemoteStatus& remote) {
  namespace modem = rfc2217::modem_state;
  // The option is listed whatever its state, so the result is never empty.
  std::vector<RemoteValue> values = {{"option", OptionWord(remote.comPort)}};
  const rfc2217::AppliedSettings& applied = remote.applied;
  if (applied.baud) values.push_back({"baud", std::to_string(*applied.baud)});
  if (applied.dataBits) values.push_back({"data_bits", std::to_string(*applied.dataBits)});
  if (applied.parity) values.push_back({"parity", ParityWord(*applied.parity)});
  if (applied.stopBits) values.push_back({"stop_bits", StopWord(*applied.stopBits)});
  if (applied.flow) values.push_back({"flow", FlowWord(*applied.flow)});
  for (const auto& [name, line] :
       {std::pair{"dtr", applied.dtr}, std::pair{"rts", applied.rts}, std::pair{"break", applied.breakOn}}) {
    // The first test asks whether the line's state is known, the second what it is: a known low
    // line gives "false", an unknown one no entry.
    if (line) values.push_back({name, *line ? "true" : "false"});
  }
  // One byte carries all four lines, so they appear together or not at all.
  if (remote.modemState) {
    for (const auto& [name, bit] : {std::pair{"cts", modem::kCts}, std::pair{"dsr", modem::kDsr},
                                    std::pair{"dcd", modem::kDcd}, std::pair{"ri", modem::kRi}}) {
      values.push_back({name, Flag(*remote.modemState, bit)});
    }
  }
  if (remote.suspended) values.push_back({"suspended", "true"});
  return values;
}

// Only silence earns the hint; a refusal gives nullopt like the other states.
std::optional<std::string> HintOf(const RemoteStatus& remote) {
  if (remote.comPort != rfc2217::ComPortStatus::Unanswered) return std::nullopt;
  return std::string(kNotRfc2217) + " (" + NoComPortAnswer() + "): if it is a raw TCP server, use --protocol raw";
}

}  // namespace brisko::hub
