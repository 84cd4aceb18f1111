/*
 * Declares brisko's command line, parses it, and runs the one subcommand that was given. CLI11
 * fills the local variables of RunBrisko; these go to one function per subcommand, whose CliExit
 * becomes the program's exit status. Add, Edit and Remove work through a CliSession, which has to
 * be loaded before its rows are searched or changed, and hand their change to RunChange as a
 * callable. What can be checked from the command line alone is checked before the session is made,
 * so that a mistyped value is refused without the store being loaded.
 */
#include "BriskoCli.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "BridgeListing.h"
#include "BridgeOptions.h"
#include "ForegroundHub.h"
#include "HubLogView.h"
#include "HubStatus.h"
#include "LiveChange.h"
#include "UserError.h"
#include "Version.h"

namespace brisko::cli {

namespace {

std::string ExitStatusHelp() {
  std::string text = "Exit status:\n";
  // The list comes from kCliExitMeanings, so a new exit code with its meaning shows up in the help
  // by itself.
  for (const auto& [code, meaning] : kCliExitMeanings) {
    text += "  " + std::to_string(static_cast<int>(code)) + "  " + std::string(meaning) + "\n";
  }
  return text +
         "\nThe bridges are kept in the store of Brisko Manager, which sees every change made here.\n"
         "Run \"brisko <command> --help\" for the options of a command.";
}

// The row that `portText` names: the port name as given, else as the editor
// writes it ("com5" for COM5). Says so on stderr when there is none.
std::optional<std::string> ListedPort(const CliSession& session, const std::string& portText) {
  // The text as given comes first, so a row can be named even when its port is not one that
  // CheckedPortName accepts. Either way the name returned is one that Find has found, and the
  // flows are called with it.
  if (session.flows.Rows().Find(portText)) return portText;
  try {
    const std::string portName = CheckedPortName(portText);
    if (session.flows.Rows().Find(portName)) return portName;
  } catch (const UserError&) {
    // Not a port name the editor writes either: there is no such bridge.
  }
  // Reached both when the text is no port name and when it is one without a row; the message
  // repeats the text as the user typed it.
  WriteMessage(session.streams.err, "there is no bridge " + portText + "; \"brisko list\" shows the bridges");
  return std::nullopt;
}

// Checks the options before anything is loaded or run: the probe takes them
// as the editor would. False after saying why.
bool OptionsFit(const CliStreams& streams, const BridgeChanges& changes) {
  try {
    // ApplyTo may have written some options before another one throws, so they are tried on a
    // record that is dropped afterwards.
    TBridgeRec probe = NewBridgeDefaults();
    changes.ApplyTo(probe);
    return true;
  } catch (const UserError& error) {
    WriteMessage(streams.err, error.what());
    return false;
  }
}

std::optional<std::string> PortNameOf(const CliStreams& streams, const std::string& text) {
  // Turns the exception into a message and an empty result, so callers must take an empty result
  // as a refusal already told, not as a port left out.
  try {
    return CheckedPortName(text);
  } catch (const UserError& error) {
    WriteMessage(streams.err, error.what());
    return std::nullopt;
  }
}

CliExit List(const CliStreams& streams, bool debug, bool json) {
  CliSession session(streams, debug);
  if (const CliExit loaded = session.Load(); loaded != CliExit::Done) return loaded;
  if (json) {
    // Indented by two spaces. With no bridges this still prints [], so a script gets valid JSON,
    // whereas the table prints nothing.
    streams.out << BridgesJson(session.flows).dump(2) << '\n';
  } else {
    WriteBridgeTable(streams.out, session.flows);
  }
  return CliExit::Done;
}

CliExit Add(const CliStreams& streams, bool debug, bool live, const std::string& portText,
            const BridgeChanges& changes) {
  const std::optional<std::string> portName = PortNameOf(streams, portText);
  // A bad port name ends the command before the options are looked at, so only the first of the
  // two problems is told.
  if (!portName || !OptionsFit(streams, changes)) return CliExit::Refused;
  // flows.Add() takes no argument: the port and the options reach it through the editor that the
  // session is given here.
  CliSession session(streams, debug, OptionsEditor(*portName, std::nullopt, changes));
  if (const CliExit loaded = session.Load(); loaded != CliExit::Done) return loaded;
  return RunChange(session, live, [&] { return session.flows.Add(); });
}

CliExit Edit(const CliStreams& streams, bool debug, bool live, const std::string& portText,
             const std::optional<std::string>& renameText, const BridgeChanges& changes) {
  std::optional<std::string> rename;
  if (renameText) {
    rename = PortNameOf(streams, *renameText);
    // Without this return a bad new name would be taken for no new name, as both are an empty
    // `rename`, and the other changes would be made without the renaming.
    if (!rename) return CliExit::Refused;
  }
  if (!OptionsFit(streams, changes)) return CliExit::Refused;
  // No port is given to the editor here, in contrast to Add: the row to change is chosen by the
  // argument of flows.Edit.
  CliSession session(streams, debug, OptionsEditor({}, rename, changes));
  if (const CliExit loaded = session.Load(); loaded != CliExit::Done) return loaded;
  // Searches the loaded rows, so it has to come after Load.
  const std::optional<std::string> port = ListedPort(session, portText);
  if (!port) return CliExit::Refused;
  return RunChange(session, live, [&] { return session.flows.Edit(*port); });
}

CliExit Remove(const CliStreams& streams, bool debug, bool live, const std::string& portText, bool assumeYes) {
  CliSession session(streams, debug, {}, assumeYes);
  if (const CliExit loaded = session.Load(); loaded != CliExit::Done) return loaded;
  const std::optional<std::string> port = ListedPort(session, portText);
  if (!port) return CliExit::Refused;
  // The lambda refers to locals of this function, so RunChange has to call it before it returns
  // and not keep it.
  return RunChange(session, live, [&] {
    FlowOutcome outcome = session.flows.Delete(*port);
    // A cancelled removal has two causes that the user must be able to tell apart: a "no" to the
    // question, or no terminal to ask it on, where only --yes helps.
    if (outcome.status == FlowStatus::Cancelled) {
      WriteMessage(streams.err, session.messages.refusedWithoutTerminal()
                                    ? "bridge " + *port +
                                          " not removed: nobody can be asked, as standard input is not a terminal; "
                                          "add --yes to remove it without asking"
                                    : "bridge " + *port + " not removed");
    }
    // Handed on even when cancelled: the message above only explains, and the exit status is still
    // up to RunChange.
    return outcome;
  });
}

CliExit Start(const CliStreams& streams, bool debug, bool foreground) {
  CliSession session(streams, debug);
  // Branches off before Load, so RunHubInForeground receives the session not yet loaded.
  if (foreground) return RunHubInForeground(session);
  if (const CliExit loaded = session.Load(); loaded != CliExit::Done) return loaded;
  return session.Finish(session.flows.Start());
}

CliExit Stop(const CliStreams& streams, bool debug) {
  CliSession session(streams, debug);
  // Calls Stop without a Load before it, unlike Start, so a failed Load is not among the ways this
  // command ends early.
  return session.Finish(session.flows.Stop());
}

CliExit Log(const CliStreams& streams, LogRequest request, const std::optional<std::string>& linesText) {
  // Without --lines the request keeps the number of lines it came with.
  if (linesText) {
    try {
      const std::int32_t lines = WholeNumber(*linesText, "0 or more");
      // WholeNumber lets a negative number through, and the cast below would make a huge count of
      // it: -1 would become the largest std::size_t. Thrown inside the try, so that this refusal
      // gets the "--lines: " prefix as well.
      if (lines < 0) throw UserError("'" + *linesText + "' is fewer than none: use 0 or more");
      request.lines = static_cast<std::size_t>(lines);
    } catch (const UserError& error) {
      WriteMessage(streams.err, "--lines: " + std::string(error.what()));
      return CliExit::Refused;
    }
  }
  return ShowHubLog(streams, request);
}

CliExit Status(const CliStreams& streams, bool debug, const StatusRequest& request, bool watch) {
  if (watch) WatchStatus(streams, debug, request);
  CliSession session(streams, debug);
  return RunStatus(session, request);
}

}  // namespace

int RunBrisko(int argc, const char* const* argv, const CliStreams& streams) {
  CLI::App app(
      "Keeps the Brisko bridges from a shell, as Brisko Manager does in its window: each bridge is a serial\n"
      "port (COM1 to COM20) that serial programs open, relayed by the hub to a TCP device server.");
  app.name("brisko");
  app.set_version_flag("--version", "brisko " + std::string(kVersion));
  // Exactly one subcommand must be given, which is why one of the tests at the end of this
  // function holds, and no more than one.
  app.require_subcommand(1);
  app.footer(ExitStatusHelp());
  // Every message of brisko's begins with its name, those of the parser too.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "brisko: " + std::string(error.what()) + "\nbrisko: Run with --help for more information.\n";
  });
  // Belongs to the app and not to a subcommand, so it is written before the command's name, as in
  // "brisko --debug list".
  bool debug = false;
  app.add_flag("--debug", debug, "show the tools' output, and the hub parameters before a start");

  // CLI11 keeps references to these variables and writes to them in app.parse, so each must be
  // declared before its option and outlive the parse. add, edit and remove can share `port` and
  // `live` because only one subcommand runs.
  bool json = false;
  std::string port;
  bool live = false;
  constexpr const char* kLiveHelp =
      "also while the bridges run: then apply the change to the running hub, which keeps every other bridge's "
      "connection";

  CLI::App* list = app.add_subcommand("list", "List the bridges: port, server, server port, name, and the port's path");
  list->add_flag("--json", json, "as a JSON array, with every setting of each bridge; see brisko(1)");

  CLI::App* add = app.add_subcommand("add", "Add a bridge, with the editor's defaults for what is not given");
  add->add_option("PORT", port, "the serial port, COM1 to COM20")->required();
  // Kept as a named local, not a temporary: the parse writes into its texts, and Changes reads
  // them afterwards. With `true`, --server and --port are required.
  const BridgeOptionParser addOptions(*add, true);
  add->add_flag("--live", live, kLiveHelp);

  CLI::App* edit = app.add_subcommand("edit", "Change a bridge: only what is given changes");
  edit->add_option("PORT", port, "the bridge's port")->required();
  // Stays empty unless --rename is given, which Edit takes as keeping the port.
  std::optional<std::string> rename;
  edit->add_option("--rename", rename, "give the bridge another port, COM1 to COM20")->type_name("PORT");
  // A parser of its own, so that the texts and counts of edit stay apart from those of add;
  // `false` leaves every option optional.
  const BridgeOptionParser editOptions(*edit, false);
  edit->add_flag("--live", live, kLiveHelp);

  CLI::App* remove = app.add_subcommand("remove", "Remove a bridge and its port, after asking on the terminal");
  remove->add_option("PORT", port, "the bridge's port")->required();
  bool assumeYes = false;
  remove->add_flag("--yes", assumeYes, "remove without asking (needed when standard input is not a terminal)");
  remove->add_flag("--live", live, kLiveHelp);

  CLI::App* start = app.add_subcommand(
      "start", "Start the bridges: end any running hub, start one for every bridge, store its command");
  bool foreground = false;
  start->add_flag("--foreground", foreground,
                  "run the hub with the stored command in the foreground instead, in brisko's place: its log on "
                  "stderr, its exit status brisko's (for a service manager)");

  CLI::App* stop = app.add_subcommand("stop", "Stop the bridges: end the running hub");

  CLI::App* status = app.add_subcommand(
      "status",
      "Tell whether the bridges run (exit status 0) or not (4), with each bridge's live state from the hub, one line "
      "each: state, server, bytes each way, the program on its port (without a hub: the stored bridges, stopped)");
  // Its fields are bound to the options directly, so the request is complete as soon as the parse
  // has ended.
  StatusRequest statusRequest;
  status->add_option("PORT", statusRequest.port,
                     "every fact of this bridge instead: also drops, last error, server settings, path and device");
  status->add_flag("--wide", statusRequest.wide,
                   "the whole table, a line per bridge: also drops, last error, path and server settings");
  status->add_flag("--json", statusRequest.json,
                   R"(as a JSON object with "version", "running", "bridges" (as list --json) and "status" (the )"
                   R"(hub's document, or null); see brisko(1))");
  bool watch = false;
  status->add_flag("--watch", watch, "show it again about once a second, in place, until interrupted (Ctrl-C)");

  CLI::App* apply = app.add_subcommand(
      "apply",
      "Apply the stored bridges to the running hub in place: bridges that did not change keep their connections, "
      "changed ones reconnect with their new settings, added ones start, removed ones end; stores its command");

  CLI::App* log = app.add_subcommand(
      "log",
      "Show the hub's log, each line with its time: from the journal while the hub runs as the systemd user unit "
      "brisko-hub.service, else from its log file in the state folder");
  LogRequest logRequest;
  // Kept as text and not as a number, so that Log converts it with WholeNumber and refuses it in
  // brisko's own words.
  std::optional<std::string> lines;
  log->add_option("--lines", lines, "how many of the last lines to show (default 20)")->type_name("N");
  log->add_flag("--follow", logRequest.follow, "then show each new line as it comes, until interrupted (Ctrl-C)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help and --version; app.exit prints what belongs to the error and
    // returns 0 for those two. Its other codes are replaced by Refused, so that the exit status
    // stays within those the help lists.
    return app.exit(error, streams.out, streams.err) == 0 ? 0 : static_cast<int>(CliExit::Refused);
  }

  CliExit result = CliExit::Done;
  if (app.got_subcommand(list)) result = List(streams, debug, json);
  // Changes reads how often each option was given, so it can be called only here, after the parse.
  if (app.got_subcommand(add)) result = Add(streams, debug, live, port, addOptions.Changes());
  if (app.got_subcommand(edit)) result = Edit(streams, debug, live, port, rename, editOptions.Changes());
  if (app.got_subcommand(remove)) result = Remove(streams, debug, live, port, assumeYes);
  if (app.got_subcommand(start)) result = Start(streams, debug, foreground);
  if (app.got_subcommand(stop)) result = Stop(streams, debug);
  if (app.got_subcommand(status)) result = Status(streams, debug, statusRequest, watch);
  if (app.got_subcommand(apply)) result = ApplyStored(streams, debug);
  if (app.got_subcommand(log)) result = Log(streams, logRequest, lines);
  return static_cast<int>(result);
}

}  // namespace brisko::cli
