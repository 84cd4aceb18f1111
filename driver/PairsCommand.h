#pragma once
// The port-pair tool's command line, read into a command.
//
// The commands are exactly the argument texts that the manager builds, split
// into arguments, plus a few for people:
//   install <n> HiddenMode=yes <port options>
//   change CNCB<n> <port options>
//   remove <n>
//   list | --help | --version
// <port options> is PortName=<name>,EmuBR=<yes|no>,AddRTTO=<ms>,AddRITO=<ms>
// and optionally Device=<pty|cuse> (a pty when left out), each option once,
// in any order. <n> is a pair number from 0 to 255 (the manager keeps it in
// a byte). The port name must satisfy IsValidPortName.

#include <string>
#include <vector>

#include "PortPair.h"

namespace brisko::pairs {

enum class CommandKind { Install, Change, Remove, List, Help, Version };

struct PairsCommand {
  CommandKind kind = CommandKind::Help;
  // Install and change: the pair as it shall be; remove: only `index` counts.
  PortPair pair;
  bool operator==(const PairsCommand&) const = default;
};

// `args` excludes the program name. Throws PairsFailure with PairsExit::Usage
// and a one-line message naming what is wrong.
PairsCommand ParsePairsCommand(const std::vector<std::string>& args);

}  // namespace brisko::pairs
