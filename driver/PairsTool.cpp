/*
 * Carries out one port-pair command. RunPairsTool parses the arguments, Run changes or prints the
 * pairs that the PairStore holds, and BringInStep then loads them again and hands them to a
 * function given by the caller; KeeperInStep is such a function and asks the port keeper to
 * reconcile. Changes are made inside a callback given to PairStore::Update, and a refusal is
 * thrown from there before the list is altered. RunPairsTool turns a PairsFailure or other
 * runtime_error into one line on the error stream and an exit code.
 */
#include "PairsTool.h"

#include <algorithm>
#include <utility>

#include "DriverTools.h"
#include "KeeperClient.h"
#include "PairsCommand.h"
#include "PairsExit.h"
#include "PortOptions.h"
#include "Version.h"
#include "XdgPaths.h"

namespace brisko::pairs {

namespace {

// A pair other than `pair` that carries its port name, refused with the
// message the manager's users know from the port driver.
void RefuseTakenName(const std::vector<PortPair>& pairs, const PortPair& pair, std::string_view verb) {
  for (const PortPair& other : pairs) {
    // A pair may keep its own name, so the same index is passed over: with COM5 on pair 3,
    // installing 3 again as COM5 passes, while installing 4 as COM5 is refused. Names compare byte
    // for byte, so com5 and COM5 differ.
    if (other.index == pair.index || other.portName != pair.portName) continue;
    throw PairsFailure(PairsExit::PortNameInUse, "cannot " + std::string(verb) + " pair " + std::to_string(pair.index) +
                                                     ": port name " + pair.portName + " belongs to pair " +
                                                     std::to_string(other.index) + ". The port may be in use");
  }
}

// Returns end() for a number that no pair has. The iterator points into the caller's list and must
// not be used after a push_back or an erase.
std::vector<PortPair>::iterator Find(std::vector<PortPair>& pairs, unsigned index) {
  return std::find_if(pairs.begin(), pairs.end(), [index](const PortPair& p) { return p.index == index; });
}

void Install(const PairStore& store, const PortPair& pair) {
  store.Update([&pair](std::vector<PortPair>& pairs) {
    RefuseTakenName(pairs, pair, "install");
    if (auto existing = Find(pairs, pair.index); existing != pairs.end()) {
      *existing = pair;
    } else {
      pairs.push_back(pair);
    }
  });
}

void Change(const PairStore& store, const PortPair& pair) {
  store.Update([&pair](std::vector<PortPair>& pairs) {
    const auto existing = Find(pairs, pair.index);
    if (existing == pairs.end()) {
      throw PairsFailure(PairsExit::NoSuchPair, "cannot change pair " + std::to_string(pair.index) +
                                                    ": there is no such pair; install it first");
    }
    // The pair is looked up first, so a change of a missing pair reports NoSuchPair even when its
    // new name is also taken.
    RefuseTakenName(pairs, pair, "change");
    *existing = pair;
  });
}

void Remove(const PairStore& store, unsigned index) {
  store.Update([index](std::vector<PortPair>& pairs) {
    // A number that matches nothing leaves the list as it is and throws nothing, so a repeated
    // remove succeeds.
    std::erase_if(pairs, [index](const PortPair& p) { return p.index == index; });
  });
}

void List(const PairStore& store, std::ostream& out) {
  for (const PortPair& pair : store.Load()) {
    out << pair.index << ' '
        << PortOptionsText(pair.portName, pair.emulateBaud, pair.addRtto, pair.addRitoMs, pair.device) << ' '
        << PublishedPortPath(pair.portName) << '\n';
  }
}

void Help(const PairStore& store, std::ostream& out) {
  out << "Usage: " << kPortPairToolName << " <command>\n"
      << "Keeps the port pairs that brisko-hub publishes as serial ports.\n\n"
      << "  install <n> HiddenMode=yes <port options>  make pair n (a pair n left over is replaced)\n"
      << "  change CNCB<n> <port options>              change the port options of pair n\n"
      << "  remove <n>                                 remove pair n (a missing pair is no error)\n"
      << "  list                                       show the pairs and where the hub publishes them\n"
      << "  --help | --version\n\n"
      << "<port options>: PortName=<name>,EmuBR=<yes|no>,AddRTTO=<ms>,AddRITO=<ms>\n"
      << "  PortName  the port's name; the hub publishes it as " << PublishedPortPath("<name>") << "\n"
      << "  EmuBR     strict baud-rate emulation: pace data towards the port at its baud rate\n"
      << "  AddRITO   gather data towards the port that arrives with gaps shorter than this\n"
      << "  " << kDeviceOptionName << "    may follow as ," << kDeviceOptionName << "=<kind>: what the port is\n";
  for (const PortDeviceKind& kind : kPortDevices) {
    // Pads the word to six columns: cuse gets two spaces, pty three. The subtraction is unsigned,
    // so a word longer than six characters would wrap it to a huge count.
    out << "    " << kind.word << std::string(6 - kind.word.size(), ' ') << kind.meaning
        << (kind.device == PortDevice::Pty ? " (when left out)" : "") << '\n';
  }
  out << "\nState file: " << store.path() << "\n"
      << "Exit codes: ";
  const char* separator = "";
  for (const auto& [code, meaning] : kPairsExitMeanings) {
    // exchange yields the empty separator once and the comma from then on: 0 success, 10 usage
    // error, and so on.
    out << std::exchange(separator, ", ") << static_cast<int>(code) << ' ' << meaning;
  }
  out << '\n';
}

void Run(const PairsCommand& command, const PairStore& store, std::ostream& out) {
  switch (command.kind) {
    case CommandKind::Install:
      return Install(store, command.pair);
    case CommandKind::Change:
      return Change(store, command.pair);
    case CommandKind::Remove:
      return Remove(store, command.pair.index);
    case CommandKind::List:
      return List(store, out);
    case CommandKind::Help:
      return Help(store, out);
    case CommandKind::Version:
      out << kPortPairToolName << ' ' << kVersion << '\n';
      return;
  }
}

int Fail(std::ostream& err, PairsExit code, std::string_view message) {
  err << kPortPairToolName << ": " << message << '\n';
  return static_cast<int>(code);
}

// The ports follow the pairs file after each command that reads it.
void BringInStep(const PairsCommand& command, const PairStore& store, const PortsInStep& inStep) {
  if (command.kind == CommandKind::Help || command.kind == CommandKind::Version) return;
  // Loaded outside the try block, so a file that cannot be read counts as a StateFile failure and
  // not as PortsOutOfStep.
  const std::vector<PortPair> pairs = store.Load();
  try {
    inStep(pairs);
  } catch (const std::runtime_error& error) {
    throw PairsFailure(PairsExit::PortsOutOfStep, "the pairs are stored, but " + std::string(error.what()) +
                                                      "; the next brisko-pairs command or hub start tries again");
  }
}

}  // namespace

void KeeperInStep(const std::vector<PortPair>& pairs) {
  const std::string folder = PortsFolder();
  if (!pairs.empty()) {
    ports::KeeperConnection::Reconciled(folder, ports::KeeperProgramBeside());
    return;
  }
  try {
    if (auto keeper = ports::KeeperConnection::Find(folder)) keeper->Reconcile();
  } catch (const ports::KeeperEnded&) {
    // With no pair left, a keeper that ends has nothing to keep.
  }
}

int RunPairsTool(const std::vector<std::string>& args, const PairStore& store, const PortsInStep& inStep,
                 std::ostream& out, std::ostream& err) {
  try {
    const PairsCommand command = ParsePairsCommand(args);
    Run(command, store, out);
    // Flushed before the ports are brought in step, so a list is already out if that step fails or
    // takes long.
    out.flush();
    BringInStep(command, store, inStep);
    return static_cast<int>(PairsExit::Ok);
  } catch (const PairsFailure& failure) {
    // PairsFailure is itself a runtime_error, so this handler must stay first, or the failure's
    // own exit code would be lost to StateFile.
    return Fail(err, failure.code(), failure.what());
  } catch (const std::runtime_error& error) {
    // Everything else that can go wrong is the state file's (PairStore's contract).
    return Fail(err, PairsExit::StateFile, error.what());
  }
}

}  // namespace brisko::pairs
