#include "FailureMessage.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "ErrorBoxText.h"
#include "Spawn.h"

namespace brisko {

namespace {

constexpr std::string_view kPlainArgument = "plain";
constexpr std::string_view kErrorArgument = "error";

// Why a message program that ran did not show the box, or nothing.
std::optional<std::string> FaultOf(const ProcessEnd& end) {
  if (end.killed) return "was killed by signal " + std::to_string(end.code);
  if (end.code != 0) return "ended with status " + std::to_string(end.code);
  return std::nullopt;
}

}  // namespace

std::string_view MessageKindArgument(MessageKind kind) {
  return kind == MessageKind::Error ? kErrorArgument : kPlainArgument;
}

std::optional<MessageKind> MessageKindOf(std::string_view argument) {
  if (argument == kPlainArgument) return MessageKind::Plain;
  if (argument == kErrorArgument) return MessageKind::Error;
  return std::nullopt;
}

void WriteFailure(std::ostream& err, MessageKind kind, std::string_view text) {
  const std::string shown = kind == MessageKind::Error ? WithClosingFullStop(std::string(text)) : std::string(text);
  err << kLauncherTitle << ": " << shown << '\n' << std::flush;
}

void ShowFailureWindow(std::string_view exeDir, MessageKind kind, std::string_view text, std::ostream& err) {
  // Without its own folder the launcher has no message program to trust.
  if (exeDir.empty()) {
    WriteFailure(err, kind, text);
    return;
  }
  const std::string program = (std::filesystem::path(exeDir) / kMessageProgramName).string();
  // Not installed (a server without the desktop package): standard error is
  // where the failure belongs, not a complaint about a box nobody installed.
  std::error_code unused;
  if (!std::filesystem::exists(std::filesystem::symlink_status(program, unused))) {
    WriteFailure(err, kind, text);
    return;
  }
  // Streams inherited: what Qt says when it cannot reach the display is seen.
  const SpawnRequest request{
      {program, std::string(MessageKindArgument(kind)), std::string(text)}, std::string(exeDir), true};
  std::optional<std::string> fault;
  try {
    fault = FaultOf(SpawnAndWait(request, {}));
    if (fault) *fault = program + ' ' + *fault;
  } catch (const std::system_error& error) {
    fault = error.what();
  }
  if (!fault) return;
  err << kLauncherTitle << ": " << *fault << '\n';
  WriteFailure(err, kind, text);
}

}  // namespace brisko
