#include "ForegroundHub.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "BridgeStore.h"
#include "CommandLine.h"
#include "SystemError.h"
#include "ToolCommandLines.h"
#include "UserError.h"

namespace brisko::cli {

namespace {

// Replaces this process with the program of `launch`, in its working folder.
// Returns only when it could not, with the reason.
std::string ExecuteInPlace(const ToolLaunch& launch) {
  const std::vector<std::string> args = SplitCommandLine(launch.commandLine);
  if (args.empty()) return "cannot start the hub: its command line is empty";
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));  // execv's signature
  argv.push_back(nullptr);
  if (::chdir(launch.workingDir.c_str()) != 0) {
    return "cannot enter " + launch.workingDir + ": " + ErrnoText();
  }
  // The hub gets what a spawned program gets, whatever brisko was started
  // with: default signal dispositions and an empty signal mask.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Output buffered here would be lost with the process image.
  std::cout.flush();
  std::cerr.flush();
  ::execv(argv[0], argv.data());
  return "cannot start " + args[0] + ": " + ErrnoText();
}

}  // namespace

CliExit RunHubInForeground(CliSession& session) {
  std::ostream& err = session.streams.err;
  std::string command;
  try {
    command = ReadHubCommand(*session.store.Open());
  } catch (const UserError& error) {
    WriteMessage(err, error.what());
    return CliExit::StoreFailed;
  }
  if (command.empty()) {
    WriteMessage(err,
                 "no bridges have been started yet, so no hub command is stored: start them once with "
                 "\"brisko start\" (or in Brisko Manager)");
    return CliExit::HubNotStarted;
  }
  std::string reason;
  try {
    session.tools.End();
    reason = ExecuteInPlace(
        HubLaunch(session.tools.ProgramFolder(), session.tools.hubToolName(), command, HubCommandStyle::Manager));
  } catch (const std::system_error& error) {
    reason = error.what();
  }
  WriteMessage(err, "Unable to start bridges! Please check your settings and try again");
  WriteReasons(err, reason);
  return CliExit::HubNotStarted;
}

}  // namespace brisko::cli
