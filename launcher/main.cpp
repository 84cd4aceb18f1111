// Launcher: starts the hub again with the stored command and ends.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <system_error>

#include "DriverTools.h"
#include "FailureMessage.h"
#include "Launcher.h"

namespace {

// A box can be shown: an X or Wayland display, or a Qt platform named outright.
bool DisplayAvailable() {
  constexpr std::array kDisplayVariables{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  return std::ranges::any_of(kDisplayVariables, [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  });
}

std::string OwnFolder() {
  try {
    return brisko::ExecutableDir();
  } catch (const std::system_error&) {
    return {};  // no folder, no hub to find: reported as a failed start
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  if (const auto answered = brisko::AnswerArguments(arguments, std::cout)) return static_cast<int>(*answered);

  const std::string exeDir = OwnFolder();
  const auto showFailure = [&](brisko::MessageKind kind, std::string_view text) {
    if (DisplayAvailable()) {
      brisko::ShowFailureWindow(exeDir, kind, text, std::cerr);
    } else {
      brisko::WriteFailure(std::cerr, kind, text);
    }
  };
  return static_cast<int>(brisko::RunLauncher(exeDir, showFailure));
}
