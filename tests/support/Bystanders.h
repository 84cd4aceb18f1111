#pragma once
// Processes that a test's programs must leave alone while they find, start
// and end their hub: a program that merely bears the hub's file name, in a
// folder of its own, and a hub (the fake tool, serving) of another ports
// folder. Both are started detached and ended with the object.

#include <filesystem>
#include <string>

#include "ProcessGuard.h"
#include "StagedInstall.h"

namespace brisko::test {

class Bystanders {
 public:
  // Places both under `stage`'s root; `hubName` is the file name that the
  // programs under test give their hub. Returns once the other hub serves.
  Bystanders(const StagedInstall& stage, const std::string& hubName);

  // Whether both still run.
  bool BothRun() const { return namesake_.Running() && otherHub_.Running(); }
  const fs::path& otherPorts() const { return otherPorts_; }

 private:
  fs::path otherPorts_;
  ProcessGuard namesake_;
  ProcessGuard otherHub_;
};

}  // namespace brisko::test
