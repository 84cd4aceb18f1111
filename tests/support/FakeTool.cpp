// A stand-in for the port-pair tool and the hub in tests.
//
// It appends a record of its run to "<own path>.calls" (process id, working
// directory, the device and inode of its standard output, every argument),
// then does what "<own path>.behaviour" says: "exit N", "signal N" (kills
// itself with signal N) or "run" (stays until it is ended). With no
// behaviour file it exits 0.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <string>

namespace {

std::string OwnPath() {
  char buffer[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void RecordRun(const std::string& self, int argc, char* argv[]) {
  std::ostringstream record;
  char cwd[PATH_MAX] = {};
  struct stat out {};
  const bool haveOut = fstat(STDOUT_FILENO, &out) == 0;
  record << "pid " << getpid() << '\n'
         << "cwd " << Escaped(getcwd(cwd, sizeof cwd) ? cwd : "") << '\n'
         << "stdout " << (haveOut ? std::to_string(out.st_dev) + ":" + std::to_string(out.st_ino) : "closed") << '\n';
  for (int i = 1; i < argc; ++i) record << "arg " << Escaped(argv[i]) << '\n';
  record << "end\n";
  std::ofstream(self + ".calls", std::ios::app) << record.str() << std::flush;
}

int Behave(const std::string& self) {
  std::ifstream file(self + ".behaviour");
  std::string verb;
  int value = 0;
  if (!(file >> verb)) return 0;
  file >> value;
  if (verb == "exit") return value;
  if (verb == "signal") {
    std::signal(value, SIG_DFL);
    std::raise(value);
  }
  if (verb == "run") {
    for (;;) pause();
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string self = OwnPath();
  RecordRun(self, argc, argv);
  return Behave(self);
}
