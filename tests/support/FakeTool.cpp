// A stand-in for the port-pair tool and the hub in tests.
//
// It appends a record of its run to "<own path>.calls" (process id, working
// directory, the device and inode of its standard output, every argument),
// then does what "<own path>.behaviour" says: "exit N", "signal N" (kills
// itself with signal N), "run" (stays until it is ended) or "serve" (acts as
// a hub that serves no bridge: takes the ports folder's instance lock as the
// hub does, confirms to a starter that waits, and stays until it is ended;
// refuses as the hub does when another hub serves the folder). Lines after
// the first are written to standard error first, as a tool says why it
// fails. With no behaviour file it exits 0.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "InstanceLock.h"
#include "ReadyChannel.h"
#include "XdgPaths.h"

namespace {

std::string OwnPath() {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void RecordRun(const std::string& self, int argc, char** argv) {
  std::ostringstream record;
  std::array<char, PATH_MAX> cwd{};
  struct stat out {};
  const bool haveOut = fstat(STDOUT_FILENO, &out) == 0;
  record << "pid " << getpid() << '\n'
         << "cwd " << Escaped(getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "") << '\n'
         << "stdout " << (haveOut ? std::to_string(out.st_dev) + ":" + std::to_string(out.st_ino) : "closed") << '\n';
  for (int i = 1; i < argc; ++i) record << "arg " << Escaped(argv[i]) << '\n';
  record << "end\n";
  std::ofstream(self + ".calls", std::ios::app) << record.str() << std::flush;
}

int Serve() {
  brisko::hub::ReadyChannel ready = brisko::hub::ReadyChannel::FromEnvironment();
  brisko::HubReport report;
  std::optional<brisko::hub::InstanceLock> lock;
  try {
    lock.emplace(brisko::hub::InstanceLock::Serve(brisko::PortsFolder()));
  } catch (const std::exception& error) {
    report.refusal = error.what();
    ready.Send(report);
    return 1;
  }
  report.ready = true;
  report.pid = getpid();
  if (!ready.Send(report)) return 1;
  for (;;) pause();
}

int Behave(const std::string& self) {
  std::ifstream file(self + ".behaviour");
  std::string verb;
  int value = 0;
  if (!(file >> verb)) return 0;
  file >> value;
  file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  for (std::string line; std::getline(file, line);) std::fprintf(stderr, "%s\n", line.c_str());
  if (verb == "exit") return value;
  if (verb == "signal") {
    std::signal(value, SIG_DFL);
    std::raise(value);
  }
  if (verb == "run") {
    for (;;) pause();
  }
  if (verb == "serve") return Serve();
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string self = OwnPath();
  RecordRun(self, argc, argv);
  return Behave(self);
}
