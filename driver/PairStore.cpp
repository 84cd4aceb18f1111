/*
 * Turns the pairs file into a list of pairs and back, and edits it under a lock. Load reads and
 * parses without locking; Update takes the lock, reads, lets the caller's function edit the list,
 * checks and sorts it, and replaces the file. ParsePairs and Update share FindFault, so the same
 * uniqueness and name rules hold for what is read and for what is written.
 */
#include "PairStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

#include "AtomicFile.h"
#include "DecimalText.h"
#include "DescriptorIo.h"
#include "SafeFile.h"
#include "UniqueFd.h"
#include "XdgPaths.h"

namespace brisko::pairs {

namespace {

constexpr std::string_view kHeader =
    "# brisko port pairs: <n> <port name> <strict baud-rate emulation yes|no> <AddRTTO> <AddRITO>\n";
constexpr std::size_t kMaxPortNameLength = 64;

// Held for the whole load-change-write cycle; released when the descriptor closes.
UniqueFd LockExclusive(const OwnFolder& folder, const std::string& lockName) {
  // The lock is on a file of its own because the pairs file is replaced by a rename: a lock on it
  // would stay with the old file, and a later writer would lock the new one beside us.
  UniqueFd fd = folder.OpenFile(lockName, O_RDWR | O_CREAT);
  WaitForFlock(fd.get(), folder.PathOf(lockName));
  return fd;
}

std::vector<std::string_view> SplitAtBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t blank = line.find(' ', start);
    // On the last field blank is npos, and substr cuts the oversized count to the end of the line.
    // Two blanks in a row give an empty field, so "3  COM12 yes 0 10" has six fields, an empty
    // name, and is refused.
    fields.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

// A line of five fields is a pseudo-terminal's: so were all pairs before the
// sixth field came, and so a pty pair is still written.
std::optional<PortPair> ParsePairLine(std::string_view line) {
  const auto fields = SplitAtBlanks(line);
  if ((fields.size() != 5 && fields.size() != 6) || !IsValidPortName(fields[1]) ||
      (fields[2] != "yes" && fields[2] != "no")) {
    return std::nullopt;
  }
  const auto index = ParseDecimal<unsigned>(fields[0]);
  const auto addRtto = ParseDecimal<std::int32_t>(fields[3]);
  const auto addRito = ParseDecimal<std::int32_t>(fields[4]);
  const auto device = fields.size() == 6 ? PortDeviceOf(fields[5]) : PortDevice::Pty;
  if (!index || !addRtto || !addRito || !device) return std::nullopt;
  return PortPair{*index, std::string(fields[1]), fields[2] == "yes", *addRtto, *addRito, *device};
}

// Empty when every pair number and port name is unique and every name valid; else what is wrong.
std::string FindFault(const std::vector<PortPair>& pairs) {
  std::set<unsigned> indices;
  std::set<std::string> names;
  for (const PortPair& pair : pairs) {
    if (!IsValidPortName(pair.portName)) return "invalid port name '" + pair.portName + "'";
    if (!indices.insert(pair.index).second) return "pair " + std::to_string(pair.index) + " appears twice";
    if (!names.insert(pair.portName).second) return "port name " + pair.portName + " appears twice";
  }
  return {};
}

void SortByIndex(std::vector<PortPair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const PortPair& a, const PortPair& b) { return a.index < b.index; });
}

}  // namespace

std::vector<PortPair> ParsePairs(std::string_view text, const std::string& path) {
  std::vector<PortPair> pairs;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    // end is npos on a last line without a newline; the line is then the whole rest, and the text
    // becomes empty, which ends the loop.
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    // Skipped lines have been counted already, so the number in the message is the one an editor
    // shows.
    if (line.empty() || line.front() == '#') continue;
    auto pair = ParsePairLine(line);
    if (!pair) {
      throw std::runtime_error("cannot read " + path + ": line " + std::to_string(lineNumber) +
                               " is not \"<n> <port name> <yes|no> <AddRTTO> <AddRITO>\"; fix or delete the file");
    }
    pairs.push_back(std::move(*pair));
  }
  if (const std::string fault = FindFault(pairs); !fault.empty()) {
    throw std::runtime_error("cannot read " + path + ": " + fault + "; fix or delete the file");
  }
  SortByIndex(pairs);
  return pairs;
}

// The pairs in the open file `fd`; none when there is no file (`fd` empty).
std::vector<PortPair> ReadPairs(const UniqueFd& fd, const std::string& path) {
  if (!fd.valid()) return {};
  return ParsePairs(ReadWhole(fd, path), path);
}

std::string FormatPairs(const std::vector<PortPair>& pairs) {
  std::string text(kHeader);
  for (const PortPair& pair : pairs) {
    text += std::to_string(pair.index) + ' ' + pair.portName + ' ' + (pair.emulateBaud ? "yes" : "no") + ' ' +
            std::to_string(pair.addRtto) + ' ' + std::to_string(pair.addRitoMs);
    if (pair.device != PortDevice::Pty) text += ' ' + std::string(PortDeviceWord(pair.device));
    text += '\n';
  }
  return text;
}

std::string DefaultPairsFile() { return StateFolder() + "/pairs"; }

bool IsValidPortName(std::string_view name) {
  const auto allowed = [](char c) {
    // Plain ranges, so the locale has no say. Blanks, '/' and '.' are refused: a name can neither
    // break a line into more fields nor lead out of the ports folder.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  return !name.empty() && name.size() <= kMaxPortNameLength && std::all_of(name.begin(), name.end(), allowed);
}

PairStore::PairStore(std::string path) : path_(std::move(path)) {}

std::vector<PortPair> PairStore::Load() const { return ReadPairs(OpenOwnFile(path_, O_RDONLY), path_); }

void PairStore::Update(const std::function<void(std::vector<PortPair>&)>& change) const {
  const auto [folderPath, name] = OwnFolder::Split(path_);
  const OwnFolder folder = OwnFolder::Open(folderPath);
  // Must outlive the replacement below. change runs under it, so it must not call Update on the
  // same file, which would wait for the lock held here.
  const UniqueFd lock = LockExclusive(folder, name + ".lock");
  std::vector<PortPair> pairs = ReadPairs(folder.OpenFile(name, O_RDONLY), path_);
  change(pairs);
  // Checked before anything is written, so a bad edit leaves the old file in place.
  if (const std::string fault = FindFault(pairs); !fault.empty()) {
    throw std::runtime_error("cannot write " + path_ + ": " + fault);
  }
  SortByIndex(pairs);
  ReplaceAtomically(folder, name, FormatPairs(pairs));
}

std::optional<PortPair> FindPair(const std::vector<PortPair>& pairs, unsigned index) {
  const auto found = std::find_if(pairs.begin(), pairs.end(), [index](const PortPair& p) { return p.index == index; });
  if (found == pairs.end()) return std::nullopt;
  // A copy: changing it does not change the list.
  return *found;
}

}  // namespace brisko::pairs
