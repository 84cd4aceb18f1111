#pragma once
// The test's side of a published port, opened as a serial program opens it:
// O_NOCTTY, raw termios, a chosen speed.

#include <chrono>
#include <string>

#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {

class SerialPort {
 public:
  // Opens `path` raw at `baud` (a termios speed constant must exist for it).
  explicit SerialPort(const std::string& path, unsigned baud = 9600);

  void Write(const Bytes& data);
  // Writes `data` unless the port takes it no faster than `limit`: whether all went.
  bool WriteWithin(const Bytes& data, std::chrono::milliseconds limit);
  void WriteSlowly(const Bytes& data, std::chrono::milliseconds gap);
  // Reads until `count` bytes came or `limit` passed; returns what came.
  Bytes Read(std::size_t count, std::chrono::milliseconds limit = 20s);
  void Close() { fd_ = UniqueFd(); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace brisko::hub::test
