// LauncherMessage: shows one failure of the launcher in its box. Run by the
// launcher only, as "LauncherMessage plain|error TEXT", when it has a display.

#include <QApplication>
#include <cstddef>
#include <iostream>
#include <span>

#include "FailureMessage.h"
#include "LauncherBox.h"

namespace {

constexpr int kUsageError = 64;

}  // namespace

int main(int argc, char* argv[]) {
  const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  const auto kind = arguments.size() == 2 ? brisko::MessageKindOf(arguments[0]) : std::nullopt;
  if (!kind) {
    std::cerr << "Usage: LauncherMessage plain|error TEXT\n"
                 "Shows a failure of the launcher in its box; run by the launcher.\n";
    return kUsageError;
  }
  // Only the program's name reaches Qt, which would take a text such as
  // "-style x" for its own options.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  brisko::ShowLauncherBox(*kind, arguments[1]);
  return 0;
}
