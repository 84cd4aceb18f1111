// brisko: the bridges from a shell, on the same store and with the same
// flows as Brisko Manager. Needs no display.

#include <sys/ioctl.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <optional>

#include "BriskoCli.h"

namespace {

std::optional<brisko::cli::TerminalSize> OutputTerminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return brisko::cli::TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace

int main(int argc, char* argv[]) {
  const brisko::cli::CliStreams streams{
      std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1, OutputTerminalSize};
  try {
    return brisko::cli::RunBrisko(argc, argv, streams);
  } catch (const std::exception& error) {
    std::cerr << "brisko: " << error.what() << '\n';
    return static_cast<int>(brisko::cli::CliExit::Refused);
  }
}
