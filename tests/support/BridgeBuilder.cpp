/*
 * Fills in a bridge record step by step for tests. Each setter overwrites its part of the one
 * record held by the builder and returns the same builder, so calls chain and a later call for the
 * same field wins. The record leaves as a copy, through Build() or the implicit conversion, so a
 * builder can be changed and used again.
 */
#include "BridgeBuilder.h"

namespace brisko::test {

BridgeBuilder::BridgeBuilder() : rec_(NewBridgeDefaults()) {}

// The private constructor takes the blank record as it is, so NewBridgeDefaults() is not
// consulted.
BridgeBuilder BridgeBuilder::Blank() { return BridgeBuilder(TBridgeRec{}); }

BridgeBuilder& BridgeBuilder::EditFlag(std::uint8_t flag) {
  rec_.EditFlag = flag;
  return *this;
}

BridgeBuilder& BridgeBuilder::Index(std::uint8_t index) {
  rec_.Index = index;
  return *this;
}

BridgeBuilder& BridgeBuilder::Com(std::string_view com) {
  rec_.COM = com;
  return *this;
}

BridgeBuilder& BridgeBuilder::Baud(std::int32_t baud) {
  rec_.Baud = baud;
  return *this;
}

BridgeBuilder& BridgeBuilder::Emulate(bool emulate) {
  rec_.Emulate = emulate;
  return *this;
}

BridgeBuilder& BridgeBuilder::Connect(std::uint8_t connect) {
  rec_.Connect = connect;
  return *this;
}

BridgeBuilder& BridgeBuilder::Server(std::string_view ip, std::int32_t port) {
  rec_.IP = ip;
  rec_.Port = port;
  return *this;
}

BridgeBuilder& BridgeBuilder::Name(std::string_view name) {
  rec_.Name = name;
  return *this;
}

BridgeBuilder& BridgeBuilder::Delay(std::int32_t delay) {
  rec_.Delay = delay;
  return *this;
}

BridgeBuilder& BridgeBuilder::TxDelay(std::int32_t delay) {
  rec_.TXDelay = delay;
  return *this;
}

BridgeBuilder& BridgeBuilder::RxDelay(std::int32_t delay) {
  rec_.RXDelay = delay;
  return *this;
}

BridgeBuilder& BridgeBuilder::Protocol(BridgeProtocol protocol) {
  rec_.Protocol = protocol;
  return *this;
}

BridgeBuilder& BridgeBuilder::Line(LineFormat line) {
  rec_.Line = line;
  return *this;
}

BridgeBuilder& BridgeBuilder::Device(PortDevice device) {
  rec_.Device = device;
  return *this;
}

// The return statement converts the builder to a record; fields not set here keep the new-bridge
// defaults.
TBridgeRec LocalBridge(std::string_view com, std::int32_t serverPort, std::uint8_t index) {
  return BridgeBuilder().Index(index).Com(com).Server("127.0.0.1", serverPort);
}

}  // namespace brisko::test
