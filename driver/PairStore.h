#pragma once
// The port pairs that the port-pair tool keeps, in one small state file.
//
// Writers take an exclusive lock and replace the file atomically (temporary
// file, fsync, rename), so concurrent runs lose nothing and a crash leaves
// the old or the new file, never a torn one. Readers need no lock.
//
// File format (UTF-8 text, one pair a line, ordered by pair number):
//   # <comment>                   ignored, as are empty lines
//   <n> <port name> <yes|no> <AddRTTO> <AddRITO> [<device>]
// separated by single blanks, numbers in decimal: e.g. "3 COM12 yes 0 10"
// is pair 3, published as COM12, with strict baud-rate emulation, AddRTTO 0
// and a TX gathering gap of 10 ms. <device> is a word of PortDevice.h; a
// line without it is a pseudo-terminal's, and a pty pair is written so, as
// every pair was before there were CUSE ports ("3 COM12 yes 0 10 cuse" is
// the same pair as a CUSE port). A pair number and a port name appear at
// most once. The lock is the separate file "<file>.lock", held with flock();
// the new text is written to "<file>.new" before it replaces the file.
//
// The folder and every file in it must be ours (SafeFile.h): a link or
// another user's file in the place of the state file, its lock or its
// temporary file is refused by name, never followed or written.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PortPair.h"

namespace brisko::pairs {

// <StateFolder()>/pairs
std::string DefaultPairsFile();

// True for a port name the store keeps: 1 to 64 ASCII letters, digits, '_'
// or '-'. Such a name is also safe as a file name in the ports folder, so
// the hub may publish a loaded name without checking it again.
bool IsValidPortName(std::string_view name);

// The pairs that a state file's `text` holds, ordered by index. Throws
// std::runtime_error "cannot read <path>: ..." naming the line or the pair at
// fault; `path` serves only that message.
std::vector<PortPair> ParsePairs(std::string_view text, const std::string& path);

// The state file's text for `pairs`: the header comment, then one line a pair in the given order.
std::string FormatPairs(const std::vector<PortPair>& pairs);

class PairStore {
 public:
  explicit PairStore(std::string path);

  // The pairs, ordered by index; empty when the file does not exist.
  // Throws std::runtime_error naming the file when it cannot be read or
  // parsed, or is not ours.
  std::vector<PortPair> Load() const;

  // Loads, lets `change` edit the pairs, and writes them back, all under the
  // exclusive lock; creates the folder when it is missing. An exception from
  // `change` propagates and leaves the file as it was. Throws
  // std::runtime_error naming the file when it cannot be locked, read or
  // written, when something not ours stands in the place of the folder, the
  // file, its lock or its temporary file, or when `change` left a pair number or port name twice or an
  // invalid port name.
  void Update(const std::function<void(std::vector<PortPair>&)>& change) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<PortPair> FindPair(const std::vector<PortPair>& pairs, unsigned index);

}  // namespace brisko::pairs
