// brisko: the bridges from a shell, on the same store and with the same
// flows as Brisko Manager. Needs no display.

#include <unistd.h>

#include <exception>
#include <iostream>

#include "BriskoCli.h"

int main(int argc, char* argv[]) {
  const brisko::cli::CliStreams streams{std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1,
                                        ::isatty(STDOUT_FILENO) == 1};
  try {
    return brisko::cli::RunBrisko(argc, argv, streams);
  } catch (const std::exception& error) {
    std::cerr << "brisko: " << error.what() << '\n';
    return static_cast<int>(brisko::cli::CliExit::Refused);
  }
}
