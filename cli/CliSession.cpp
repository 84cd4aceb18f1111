/*
 * Builds the objects a command works with and turns flow outcomes into messages and exit statuses.
 * A command constructs the session, calls Load before it works on the bridges, and passes each
 * flow's outcome to Finish.
 */
#include "CliSession.h"

#include <string>
#include <utility>

#include "SettingsStore.h"

namespace brisko::cli {

// Members are initialised in the order the class declares them, and flows is built from the
// others, so it must stay declared last.
CliSession::CliSession(CliStreams cliStreams, bool debug, OptionsEditor optionsEditor, bool assumeYes)
    : streams(std::move(cliStreams)),
      tools({{}, std::string(kHubToolName)}),
      store(SettingsStorePath, OpenSettingsStore),
      editor(std::move(optionsEditor)),
      messages(streams.in, streams.err, streams.inputIsTerminal, assumeYes),
      flows({editor, tools, tools, store, messages}) {
  flows.DebugMode = debug;
}

CliExit CliSession::Load() {
  // Said, and gone past: the bridges are shown and changed as stored, and
  // the next change tries again (and refuses until it can).
  if (const FlowOutcome mended = flows.MendUnfinishedChange(); mended.status != FlowStatus::Done) {
    WriteOutcome(streams.err, mended);
  }
  const FlowOutcome loaded = flows.LoadConfig();
  if (loaded.status != FlowStatus::Done) return Finish(loaded);
  flows.CheckRunning();
  return CliExit::Done;
}

CliExit CliSession::Finish(const FlowOutcome& outcome) const {
  WriteOutcome(streams.err, outcome);
  return ExitOf(outcome.status);
}

TerminalSize OutputSize(const CliStreams& streams) {
  const std::optional<TerminalSize> size = streams.terminalSize ? streams.terminalSize() : std::nullopt;
  // A reported size with a zero in it counts as none: 0 by 24 gives 80 by 24.
  return size && size->columns > 0 && size->rows > 0 ? *size : kDefaultTerminalSize;
}

}  // namespace brisko::cli
