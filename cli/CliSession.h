#pragma once
// What a brisko command works with: the tools in the driver folder beside
// brisko's own executable, the user's store, and the bridge flows over them,
// with the command line as their editor and the terminal as their messages.

#include <istream>
#include <ostream>

#include "BridgeFlows.h"
#include "CliExit.h"
#include "InstalledTools.h"
#include "OptionsEditor.h"
#include "StoreFile.h"
#include "TerminalMessages.h"

namespace brisko::cli {

struct CliStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool inputIsTerminal;
  bool outputIsTerminal = false;
};

class CliSession {
 public:
  // `debug`: the tools' output and the hub parameters are shown.
  CliSession(const CliStreams& streams, bool debug, OptionsEditor editor = {}, bool assumeYes = false);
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
