#pragma once
// The serial program's side: a published port opened as a serial program
// opens it, in raw mode, and an in-process pseudo-terminal for the floor.

#include <string>

#include "UniqueFd.h"

namespace brisko::bench {

// Opens `path` read-write, non-blocking, without becoming its controlling
// terminal, and sets raw mode (no echo, no line editing, no flow control,
// 8 data bits) at `baud`. Throws std::system_error naming the path.
UniqueFd OpenSerialPort(const std::string& path, int baud);

// Sets another speed and number of stop bits on an open port, at once
// (nothing queued is flushed), as a program does mid-session. Throws
// std::system_error naming `what`.
void ChangeLine(int fd, int baud, bool twoStopBits, const std::string& what);

// A pseudo-terminal of our own: both ends, non-blocking, slave in raw mode.
struct PtyPair {
  UniqueFd master;
  UniqueFd slave;
};
PtyPair OpenPtyPair();

}  // namespace brisko::bench
