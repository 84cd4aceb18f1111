#include "ComPort.h"

#include <array>

#include "Telnet.h"

namespace brisko::rfc2217 {

namespace {

// One entry per setting the server's port has, in the order they are sent.
using Field = ComPortCommand (*)(const PortSettings&);
constexpr std::array<Field, 5> kFields = {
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

void AppendValueByte(std::uint32_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte & 0xFFU));
  if ((byte & 0xFFU) == telnet::kIac) out.push_back(static_cast<char>(telnet::kIac));
}

}  // namespace

std::vector<ComPortCommand> SettingsCommands(const PortSettings& settings) {
  std::vector<ComPortCommand> commands;
  commands.reserve(kFields.size());
  for (const Field field : kFields) commands.push_back(field(settings));
  return commands;
}

std::vector<ComPortCommand> ChangeCommands(const PortSettings& before, const PortSettings& after) {
  std::vector<ComPortCommand> commands;
  commands.reserve(kFields.size());
  for (const Field field : kFields) {
    if (field(before) != field(after)) commands.push_back(field(after));
  }
  return commands;
}

void AppendCommand(const ComPortCommand& command, std::string& out) {
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(telnet::kSb));
  out.push_back(static_cast<char>(telnet::kComPort));
  out.push_back(static_cast<char>(command.code));
  if (command.code == ComPortCode::SetBaudRate) {
    for (int shift = 24; shift > 0; shift -= 8) AppendValueByte(command.value >> shift, out);
  }
  AppendValueByte(command.value, out);
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(telnet::kSe));
}

}  // namespace brisko::rfc2217
