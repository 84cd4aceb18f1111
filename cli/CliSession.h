#pragma once
// What a brisko command works with: the tools in the driver folder beside
// brisko's own executable, the user's store, and the bridge flows over them,
// with the command line as their editor and the terminal as their messages.

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>

#include "BridgeFlows.h"
#include "CliExit.h"
#include "InstalledTools.h"
#include "OptionsEditor.h"
#include "StoreFile.h"
#include "TerminalMessages.h"

namespace brisko::cli {

struct TerminalSize {
  std::size_t columns = 0;
  std::size_t rows = 0;
};

// What brisko's brief tables fit when no terminal tells its own size.
inline constexpr TerminalSize kDefaultTerminalSize{80, 24};

struct CliStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool inputIsTerminal;
  bool outputIsTerminal = false;
  // The size of the terminal on stdout now; nullopt, or empty, when it is none.
  std::function<std::optional<TerminalSize>()> terminalSize;
};

// The size of the terminal on `streams.out`, else kDefaultTerminalSize.
TerminalSize OutputSize(const CliStreams& streams);

class CliSession {
 public:
  // `debug`: the tools' output and the hub parameters are shown.
  CliSession(CliStreams streams, bool debug, OptionsEditor editor = {}, bool assumeYes = false);
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // Mends a change that was left half done (BridgeFlows::MendUnfinishedChange),
  // loads the store as the manager does at start-up, and finds out whether
  // the bridges run. StoreFailed, after saying why on stderr, when the
  // store cannot be read: no command works on a part of the bridges.
  CliExit Load();

  // The outcome on stderr, and the status it ends the command with.
  CliExit Finish(const FlowOutcome& outcome) const;

  const CliStreams streams;
  InstalledTools tools;
  StoreFile store;
  OptionsEditor editor;
  TerminalMessages messages;
  BridgeFlows flows;
};

}  // namespace brisko::cli
