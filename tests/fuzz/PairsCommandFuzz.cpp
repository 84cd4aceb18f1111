// The port-pair tool's command line, over arguments that the fuzzer's bytes
// give when read as separated by NUL bytes. Anything refused is a usage error
// with a message; a pair that install or change reads has a valid port name,
// and its options written back (as the manager's texts and the list write
// them) read as the same pair, as does its line of the pairs file.

#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "PairStore.h"
#include "PairsCommand.h"
#include "PairsExit.h"
#include "PortOptions.h"

namespace {

using namespace brisko;
using brisko::fuzz::Require;

std::vector<std::string> Arguments(std::string_view bytes) {
  std::vector<std::string> args;
  for (;;) {
    const std::size_t end = bytes.find('\0');
    args.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) return args;
    bytes.remove_prefix(end + 1);
  }
}

void CheckPair(const pairs::PortPair& pair) {
  Require(pairs::IsValidPortName(pair.portName), "a pair read has a valid port name");
  const std::string options =
      PortOptionsText(pair.portName, pair.emulateBaud, pair.addRtto, pair.addRitoMs, pair.device);
  const pairs::PairsCommand again = pairs::ParsePairsCommand({"change", "CNCB" + std::to_string(pair.index), options});
  Require(again.pair == pair, "the options written back read as the same pair");
  Require(pairs::ParsePairs(pairs::FormatPairs({pair}), "pairs") == std::vector<pairs::PortPair>{pair},
          "the pair's line of the pairs file reads as the same pair");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pairs::PairsCommand command;
  try {
    command = pairs::ParsePairsCommand(Arguments(fuzz::TextOf(data, size)));
  } catch (const pairs::PairsFailure& failure) {
    Require(failure.code() == pairs::PairsExit::Usage, "a command line is refused as a usage error");
    Require(std::string_view(failure.what()).size() > 0, "a refusal says why");
    return 0;
  }
  if (command.kind == pairs::CommandKind::Install || command.kind == pairs::CommandKind::Change)
    CheckPair(command.pair);
  return 0;
}
