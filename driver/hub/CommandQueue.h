#pragma once
// The client's bytes on an RFC 2217 connection, each waiting for its place
// among the program's data.
//
// What the program does to its port (a setting, a line, a break, a purge)
// is told once the pump has taken some of the program's bytes and not yet
// written them: those were written before the change, so the commands go
// after them and before any later byte. Each entry keeps its own place, so
// a line raised after some bytes and dropped after some more goes out
// between the same bytes: DTR off, 3 bytes, DTR on reaches the server in
// that order. Entries keep the order they were added in: one whose place
// comes before the last entry's (an answer to the server, due at once)
// goes with the last entry.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace brisko::hub {

class CommandQueue {
 public:
  // Adds `bytes` to go once `dataBefore` more program bytes, counted from
  // now, have been written.
  void Add(std::string_view bytes, std::size_t dataBefore);
  void Clear();

  bool empty() const { return entries_.empty(); }
  // The client's bytes queued.
  std::size_t size() const { return size_; }
  // How many program bytes may be written before the next entry is due;
  // nullopt while nothing is queued (any number).
  std::optional<std::size_t> DataAllowed() const;
  // The queued bytes that are due now, at the front; empty when none is.
  std::string_view Due() const;

  // `count` bytes of Due() were written.
  void Sent(std::size_t count);
  // `count` program bytes were written, at most DataAllowed().
  void DataSent(std::size_t count);

 private:
  struct Entry {
    std::size_t dataBefore;  // program bytes between the entry before and this one
    std::string bytes;
  };
  std::deque<Entry> entries_;
  std::size_t size_ = 0;
  std::size_t dataAhead_ = 0;  // program bytes before the last entry
};

}  // namespace brisko::hub
