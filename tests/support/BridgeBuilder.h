#pragma once
// Bridge records for tests, written once: a builder that starts from a new
// bridge's defaults (or from a blank record) and sets only what the test
// names, so a field added to the record gets its default everywhere.

#include <cstdint>
#include <string_view>

#include "BridgeRec.h"

namespace brisko::test {

class BridgeBuilder {
 public:
  // The defaults that the editor offers a new bridge.
  BridgeBuilder();
  // Every field zero or empty, as `TBridgeRec{}`: for tests of texts built
  // from the fields, whose expected text follows from the fields they set.
  static BridgeBuilder Blank();

  BridgeBuilder& EditFlag(std::uint8_t flag);
  BridgeBuilder& Index(std::uint8_t index);
  BridgeBuilder& Com(std::string_view com);
  BridgeBuilder& Baud(std::int32_t baud);
  BridgeBuilder& Emulate(bool emulate);
  BridgeBuilder& Connect(std::uint8_t connect);
  BridgeBuilder& Server(std::string_view ip, std::int32_t port);
  BridgeBuilder& Name(std::string_view name);
  BridgeBuilder& Delay(std::int32_t delay);
  BridgeBuilder& TxDelay(std::int32_t delay);
  BridgeBuilder& RxDelay(std::int32_t delay);
  BridgeBuilder& Protocol(BridgeProtocol protocol);
  BridgeBuilder& Line(LineFormat line);
  BridgeBuilder& Device(PortDevice device);

  [[nodiscard]] TBridgeRec Build() const { return rec_; }
  // NOLINTNEXTLINE(google-explicit-constructor): a built bridge reads as the record it is
  operator TBridgeRec() const { return rec_; }

 private:
  explicit BridgeBuilder(const TBridgeRec& start) : rec_(start) {}

  TBridgeRec rec_;
};

// A new bridge's defaults with its server on this machine (127.0.0.1): the
// bridge of the flow and window tests.
TBridgeRec LocalBridge(std::string_view com, std::int32_t serverPort, std::uint8_t index);

}  // namespace brisko::test
