#pragma once
// A port keeper stand-in for the hub's tests: it serves the keeper's socket
// in a ports folder (PortHandOff.h) and lends the ports the test gave it,
// such as a FakeCuseDevice's hub end, so the hub takes a kind of port that
// this machine cannot make (a CUSE device) through its real hand-off.
//
// "reconcile" and "give" are answered "ok"; "take <port> <baud>" lends the
// port given for that name once, and refuses it after. One connection at a
// time, on a thread of its own; the destructor ends it.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PortHandOff.h"
#include "UniqueFd.h"

namespace brisko::hub::test {

class FakeKeeper {
 public:
  // Serves <portsFolder>/.ports.socket, which must not exist yet; makes
  // the folder when it is missing.
  explicit FakeKeeper(const std::string& portsFolder);
  ~FakeKeeper();
  FakeKeeper(const FakeKeeper&) = delete;
  FakeKeeper& operator=(const FakeKeeper&) = delete;

  void Lend(const std::string& portName, ports::LentPort port);
  // The requests heard so far, in order.
  std::vector<std::string> requests();

 private:
  void Serve();
  std::string Answer(const std::string& request, int connection);

  std::string socketPath_;
  UniqueFd listener_;
  UniqueFd stop_;  // an eventfd that ends the thread
  std::mutex mutex_;
  std::map<std::string, ports::LentPort> lendable_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace brisko::hub::test
