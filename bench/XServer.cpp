/*
 * Starts Xvfb, learns the display it chose through a pipe, and prepares the environment that
 * points a Qt program at such a display. The constructor returns only once the number has arrived
 * in full, so display() is usable from then on. QtEnvironment is independent of the class and
 * takes the display as a string.
 */
#include "XServer.h"

#include <sys/stat.h>

#include <array>
#include <stdexcept>

#include "FdIo.h"
#include "UniqueFd.h"

namespace brisko::bench {

XServer::XServer(const std::string& logFile) {
  Pipe ready = MakePipe();
  ChildOptions options;
  options.logFile = logFile;
  options.passFd = ready.write.get();
  // -displayfd: the server picks a free display and writes its number to
  // descriptor 3 once it accepts clients, so there is no race to guess one.
  server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-br",
                                           "-nolisten", "tcp", "-noreset"},
                  options);
  // Our copy of the write end must be closed, or the pipe would never report its end if Xvfb died,
  // and the loop would wait out the full 10 s.
  ready.write.Reset();
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::array<std::byte, 16> buffer{};
  // The number may arrive in pieces, so only the newline ends it: "5\n" becomes ":5". One deadline
  // covers all the reads.
  while (number.empty() || number.back() != '\n') {
    if (!WaitReadable(ready.read.get(), deadline)) throw std::runtime_error("Xvfb did not start within 10 s");
    const ReadOutcome got = ReadSome(ready.read.get(), buffer, "the display number of Xvfb");
    if (got.ended) throw std::runtime_error("Xvfb ended at start: " + logFile);
    for (std::size_t i = 0; i < got.bytes; ++i) number += static_cast<char>(buffer.at(i));
  }
  number.pop_back();
  display_ = ":" + number;
}

std::map<std::string, std::string> QtEnvironment(const std::filesystem::path& folder, const std::string& display) {
  namespace fs = std::filesystem;
  // The runtime folder is then narrowed to its owner, as the XDG rules ask of XDG_RUNTIME_DIR. The
  // ports folder is only named below, not made.
  for (const char* name : {"config", "state", "runtime"}) fs::create_directories(folder / name);
  ::chmod((folder / "runtime").c_str(), 0700);
  return {{"XDG_CONFIG_HOME", (folder / "config").string()},
          {"XDG_STATE_HOME", (folder / "state").string()},
          {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
          {"BRISKO_PORTS_DIR", (folder / "ports").string()},
          {"DISPLAY", display},
          {"QT_QPA_PLATFORM", "xcb"}};
}

}  // namespace brisko::bench
