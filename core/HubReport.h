#pragma once
// The report with which the hub tells its starter whether it serves.
//
// A starter passes the hub the write end of a pipe and names its number in
// the environment variable BRISKO_READY_FD. The hub writes one report there
// and closes it, after it has acquired everything and before it serves
// anything: either that it is ready (its process id, which bridges are set
// up and where their ports are published, which were left out and why), or
// why it refuses. A pipe that ends without a whole report means that the hub
// ended before it was ready.
//
// The text is made of lines, each a keyword and fields separated by tabs,
// and ends with the line "end", so a report cut short is told from a whole one:
//
//   ready   <pid>                          or   refused <reason>
//   up      <pair> <port name> <path>           (none after "refused")
//   out     <pair> <port name> <reason>         (port name empty when the pair is unknown)
//   end
//
// In fields a backslash, tab, line feed and carriage return are written as
// \\, \t, \n and \r, so no text of a reason or path can break the lines.

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brisko {

// The environment variable that names the report descriptor, and the number
// at which our starters place it.
inline constexpr std::string_view kReadyFdVariable = "BRISKO_READY_FD";
inline constexpr int kReadyFdNumber = 3;

struct PublishedBridge {
  unsigned pair = 0;  // n of \\.\CNCA<n>: the bridge's slot
  std::string port;   // its port name, e.g. COM5
  std::string path;   // where serial programs open it
  bool operator==(const PublishedBridge&) const = default;
};

struct LeftOutBridge {
  unsigned pair = 0;
  std::string port;    // empty when the pair is unknown
  std::string reason;  // one line, without the port name
  bool operator==(const LeftOutBridge&) const = default;
};

struct HubReport {
  bool ready = false;                      // false: refused
  pid_t pid = 0;                           // ready: the process that serves
  std::string refusal;                     // refused: why
  std::vector<PublishedBridge> published;  // ready only
  std::vector<LeftOutBridge> leftOut;
  bool operator==(const HubReport&) const = default;
};

// A text that is not one whole report; what() is "line <n>: <what is wrong>".
class HubReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string FormatHubReport(const HubReport& report);

// Throws HubReportError unless `text` is exactly one whole report.
HubReport ParseHubReport(std::string_view text);

}  // namespace brisko
