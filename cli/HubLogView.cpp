/*
 * Picks the source of the hub's log by asking which process serves and whether that process
 * belongs to the user unit. Either source first writes the requested last lines and then, if
 * asked, follows without returning; exceptions from both end in one message and LogFailed.
 */
#include "HubLogView.h"

#include <exception>
#include <optional>

#include "JournalReader.h"
#include "LogFileReader.h"
#include "ServingHub.h"
#include "TerminalMessages.h"
#include "XdgPaths.h"

namespace brisko::cli {

namespace {

void FromJournal(const CliStreams& streams, const LogRequest& request) {
  JournalReader journal(kHubUnit);
  // Follow goes on from where WriteLast leaves the reader, so both calls need this same object.
  journal.WriteLast(streams.out, request.lines);
  if (request.follow) journal.Follow(streams.out);
}

void FromFile(const CliStreams& streams, const LogRequest& request) {
  const LogFileReader file(StateFolder() + "/hub.log");
  for (const std::string& line : file.LastLines(request.lines)) streams.out << line << '\n';
  // Follow may sleep for long before it writes, so the lines so far are pushed out first.
  streams.out.flush();
  if (request.follow) file.Follow(streams.out);
}

}  // namespace

CliExit ShowHubLog(const CliStreams& streams, const LogRequest& request) {
  try {
    const std::optional<pid_t> hub = FindServingHub(PortsFolder());
    if (hub && RunsInUserUnit(*hub, kHubUnit)) {
      FromJournal(streams, request);
    } else {
      FromFile(streams, request);
    }
  } catch (const std::exception& error) {
    WriteMessage(streams.err, std::string(error.what()) + "; the hub's log cannot be shown");
    return CliExit::LogFailed;
  }
  return CliExit::Done;
}

}  // namespace brisko::cli
