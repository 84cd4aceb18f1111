#pragma once
// The port-pair tool's exit codes, and the failure that carries one.
//
// Every failure is 10 or above: the manager reads any remove status below 10
// as success, so a failed remove must never exit with 1 to 9.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brisko::pairs {

enum class PairsExit : int {
  Ok = 0,
  Usage = 10,           // the arguments are not one of the tool's commands
  StateFile = 11,       // the pair state file cannot be locked, read or written
  PortNameInUse = 12,   // another pair already carries the port name
  NoSuchPair = 13,      // change of a pair that does not exist
  PortsOutOfStep = 14,  // the pairs file changed, but the port keeper could not follow it
};

struct PairsExitMeaning {
  PairsExit code;
  std::string_view meaning;
};

// For --help: every code with what it means, in numeric order.
inline constexpr std::array<PairsExitMeaning, 6> kPairsExitMeanings = {{
    {PairsExit::Ok, "success"},
    {PairsExit::Usage, "usage error"},
    {PairsExit::StateFile, "the state file cannot be used"},
    {PairsExit::PortNameInUse, "the port name belongs to another pair"},
    {PairsExit::NoSuchPair, "no such pair"},
    {PairsExit::PortsOutOfStep, "the ports are not in step with the pairs"},
}};

// A failure of a command; what() is the one line the tool prints on stderr.
class PairsFailure : public std::runtime_error {
 public:
  PairsFailure(PairsExit code, const std::string& message) : std::runtime_error(message), code_(code) {}
  PairsExit code() const { return code_; }

 private:
  PairsExit code_;
};

}  // namespace brisko::pairs
