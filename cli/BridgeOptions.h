#pragma once
// The per-bridge options of "brisko add" and "brisko edit", in one table
// (kOptions in BridgeOptions.cpp): a new per-bridge setting is one more row
// there, and both commands, their help and the checks of its values follow
// from it.
//
// An option for a field of the bridge editor takes the values that the
// editor allows, by the same checks (the server fields' rules, the integer
// conversion, the lists of the editor); one for a setting the editor does
// not show takes the words or numbers the store writes. A text longer than
// its field holds is refused rather than cut.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BridgeRec.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace brisko::cli {

struct BridgeOption {
  std::string_view flag;       // "--baud"
  std::string_view valueName;  // "N"
  // The help, with the values that a new bridge has (NewBridgeDefaults) as
  // its defaults.
  std::string (*help)(const TBridgeRec& defaults);
  bool requiredToAdd;  // add needs it; edit never does
  // Writes the value that `text` gives into `bridge`; throws UserError with
  // the reason when `text` is none of the option's values.
  void (*apply)(TBridgeRec& bridge, std::string_view text);
};

std::span<const BridgeOption> BridgeOptionTable();

// The options given on one command line, each with its text, in table order.
class BridgeChanges {
 public:
  BridgeChanges() = default;
  explicit BridgeChanges(std::vector<std::pair<const BridgeOption*, std::string>> given) : given_(std::move(given)) {}

  // Writes every given option into `bridge`, in table order. Throws
  // UserError "<flag>: <reason>" at the first value that does not fit.
  void ApplyTo(TBridgeRec& bridge) const;

 private:
  std::vector<std::pair<const BridgeOption*, std::string>> given_;
};

// Adds the table's options to a command, and collects what was given.
class BridgeOptionParser {
 public:
  // `forAdd`: the options that add needs are required.
  BridgeOptionParser(CLI::App& command, bool forAdd);

  // Once the command line has been parsed: the options it gave.
  BridgeChanges Changes() const;

 private:
  std::vector<std::string> texts_;  // sized once: CLI11 keeps pointers into it
  std::vector<CLI::Option*> options_;
};

// The whole number that `text` gives; throws UserError "'<text>' is not a
// whole number: use <range>" otherwise.
std::int32_t WholeNumber(std::string_view text, const std::string& range);

// "COM<n>" for n from 1 to kComPortCount, written as the editor writes it,
// from a text that names it in any letter case; throws UserError otherwise.
std::string CheckedPortName(std::string_view text);

}  // namespace brisko::cli
