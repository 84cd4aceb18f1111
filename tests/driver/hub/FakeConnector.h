#pragma once
// A Connector for the server side's tests: no socket, no event loop. A try
// waits until the test ends it (Succeed, Fail); the connection is a
// FakeStream that the test feeds and ends, and that outlives each close.

#include <functional>
#include <string>
#include <system_error>

#include "Connector.h"
#include "FakeStream.h"

namespace brisko::hub::test {

class FakeConnector final : public Connector {
 public:
  void Connect(std::function<void(const Outcome&)> done) override;
  // A try's outcome may be on its way already when the try is closed, as
  // in an event loop: it still comes when the test ends the try.
  void Close() override;
  std::uint64_t GiveUp() override;

  FakeStream& stream() override { return stream_; }
  const std::string& host() const override { return host_; }
  unsigned port() const override { return 7000; }
  const std::string& peer() const override { return peer_; }

  // Ends the try under way; false when none is.
  bool Succeed() { return End({}); }
  bool Fail(std::error_code error, bool lookup = false) { return End({error, lookup}); }
  // What GiveUp reports as sent and never acknowledged.
  void SetUnacknowledged(std::uint64_t bytes) { unacknowledged_ = bytes; }

  bool trying() const { return static_cast<bool>(done_); }
  int tries() const { return tries_; }
  int givenUp() const { return givenUp_; }
  int closes() const { return closes_; }

 private:
  bool End(const Outcome& outcome);

  const std::string host_ = "127.0.0.1";
  const std::string peer_ = "127.0.0.1:7000";
  FakeStream stream_;
  std::function<void(const Outcome&)> done_;
  std::uint64_t unacknowledged_ = 0;
  int tries_ = 0;
  int givenUp_ = 0;
  int closes_ = 0;
};

}  // namespace brisko::hub::test
