/*
 * Turns port settings and program lines into COM-PORT-OPTION commands, and commands into telnet
 * bytes. Each settings type has a table of small functions that map a whole settings value to one
 * command. The full list and the list of changes walk the same table, so they agree in order and
 * content. Nothing here keeps state: the caller supplies both values to compare and the string
 * that the bytes are appended to.
 */
#include "ComPort.h"

#include <array>

#include "Telnet.h"

namespace brisko::rfc2217 {

namespace {

// One entry per setting the server's port has, in the order they are sent.
template <typename Settings>
using Field = ComPortCommand (*)(const Settings&);

constexpr std::array<Field<PortSettings>, 5> kFields = {
    [](const PortSettings& s) {
      return ComPortCommand{ComPortCode::SetBaudRate, s.baud};
    },
    [](const PortSettings& s) {
      return ComPortCommand{ComPortCode::SetDataSize, s.line.dataBits};
    },
    [](const PortSettings& s) {
      return ComPortCommand{ComPortCode::SetParity, static_cast<std::uint32_t>(s.line.parity)};
    },
    [](const PortSettings& s) {
      return ComPortCommand{ComPortCode::SetStopSize, static_cast<std::uint32_t>(s.stopBits)};
    },
    [](const PortSettings& s) {
      return ComPortCommand{ComPortCode::SetControl, static_cast<std::uint32_t>(s.flow)};
    },
};

ComPortCommand Control(bool on, std::uint8_t onValue, std::uint8_t offValue) {
  return {ComPortCode::SetControl, on ? onValue : offValue};
}

constexpr std::array<Field<ProgramLines>, 3> kLineFields = {
    [](const ProgramLines& l) { return Control(l.dtr, control::kDtrOn, control::kDtrOff); },
    [](const ProgramLines& l) { return Control(l.rts, control::kRtsOn, control::kRtsOff); },
    [](const ProgramLines& l) { return Control(l.breakOn, control::kBreakOn, control::kBreakOff); },
};

template <typename Settings, std::size_t N>
std::vector<ComPortCommand> AllOf(const std::array<Field<Settings>, N>& fields, const Settings& settings) {
  std::vector<ComPortCommand> commands;
  commands.reserve(N);
  for (const Field<Settings> field : fields) commands.push_back(field(settings));
  return commands;
}

template <typename Settings, std::size_t N>
std::vector<ComPortCommand> ChangesOf(const std::array<Field<Settings>, N>& fields, const Settings& before,
                                      const Settings& after) {
  std::vector<ComPortCommand> commands;
  commands.reserve(N);
  for (const Field<Settings> field : fields) {
    // Compares the commands rather than the fields, so one rule serves both settings types. Going
    // from 9600 to 19200 baud with the rest equal yields the single command SetBaudRate 19200;
    // equal settings yield an empty list.
    if (field(before) != field(after)) commands.push_back(field(after));
  }
  return commands;
}

void AppendValueByte(std::uint32_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte & 0xFFU));
  // A lone 255 would be read as the start of a telnet command, so baud 255 travels as 0, 0, 0,
  // 255, 255.
  if ((byte & 0xFFU) == telnet::kIac) out.push_back(static_cast<char>(telnet::kIac));
}

}  // namespace

ControlGroup ControlGroupOf(std::uint32_t value) {
  // The minus one takes in the value just below the on/off pair, so break covers 4 to 6. Values in
  // no named range, such as 20, fall through to OutboundFlow.
  if (value >= control::kBreakOn - 1 && value <= control::kBreakOff) return ControlGroup::Break;
  if (value >= control::kDtrOn - 1 && value <= control::kDtrOff) return ControlGroup::Dtr;
  if (value >= control::kRtsOn - 1 && value <= control::kRtsOff) return ControlGroup::Rts;
  // 13 to 16 ask for or set inbound flow control, 18 is DTR flow control (inbound).
  if ((value >= 13 && value <= 16) || value == 18) return ControlGroup::InboundFlow;
  return ControlGroup::OutboundFlow;
}

std::vector<ComPortCommand> SettingsCommands(const PortSettings& settings) { return AllOf(kFields, settings); }

std::vector<ComPortCommand> ChangeCommands(const PortSettings& before, const PortSettings& after) {
  return ChangesOf(kFields, before, after);
}

std::vector<ComPortCommand> SettingsCommands(const ProgramLines& lines) { return AllOf(kLineFields, lines); }

std::vector<ComPortCommand> ChangeCommands(const ProgramLines& before, const ProgramLines& after) {
  return ChangesOf(kLineFields, before, after);
}

void AppendCommand(const ComPortCommand& command, std::string& out) {
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(telnet::kSb));
  out.push_back(static_cast<char>(telnet::kComPort));
  out.push_back(static_cast<char>(command.code));
  if (command.code == ComPortCode::SetBaudRate) {
    // Sends the upper three bytes and leaves the lowest to the call shared with one-byte values:
    // 115200 is 0x0001C200, so the loop gives 00 01 C2 and the last call 00.
    for (int shift = 24; shift > 0; shift -= 8) AppendValueByte(command.value >> shift, out);
  }
  AppendValueByte(command.value, out);
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(telnet::kSe));
}

}  // namespace brisko::rfc2217
