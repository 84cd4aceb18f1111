#pragma once
// A private world for one hub test: temporary state and ports folders, the
// pairs that the bridges name, and the hub's argument vector built exactly
// as the manager builds it (BuildHubParams, then the runner's splitter).
// A bridge whose server port the builder would refuse gets its server
// argument written by the rig, so the hub's own check of it can be tried.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BridgeRec.h"
#include "HubProcess.h"
#include "ProgramRun.h"
#include "StagedInstall.h"

namespace brisko::hub::test {

namespace fs = std::filesystem;

// A bridge for slot (and pair) `index` to 127.0.0.1:`port`, connecting at
// start, delays 0, emulation off.
TBridgeRec PlainBridge(std::uint8_t index, unsigned port);

class HubRig {
 public:
  HubRig();

  // Adds the bridge to the hub's parameter text and, unless told not to, installs its pair.
  void AddBridge(const TBridgeRec& bridge, bool installPair = true);
  // Empties the parameter text; installed pairs stay.
  void ClearBridges();

  std::vector<std::string> Arguments(int reconnectMs = 200) const;
  // The parameter text, as the manager stores it.
  std::string Params() const;
  // The parameter text of the hub that Arguments(`reconnectMs`) starts.
  std::string ParamsAsRun(int reconnectMs = 200) const;
  // A copy of the hub in the staged driver folder under `name`, for tests
  // that start it as the programs do, by path.
  fs::path StageHub(const std::string& name) const;
  // `environment` adds to (or replaces entries of) Environment().
  std::unique_ptr<HubProcess> StartHub(const std::string& label = "hub",
                                       const std::map<std::string, std::string>& environment = {}) const;
  // Starts the hub and waits until it relays `portName` (its log says it
  // published the port: the keeper's link alone may be there before).
  std::unique_ptr<HubProcess> StartHubAndWait(std::string_view portName) const;

  // Runs the real pair tool with `args`, as a user would, to its end.
  brisko::test::ProgramRun RunPairTool(const std::vector<std::string>& args) const;
  // Runs the pair tool's list, which brings the ports in step with the
  // pairs: the keeper starts and keeps them. Its exit code.
  int BringPortsInStep() const;

  fs::path portsDir() const { return staged_.portsDir(); }
  fs::path stateDir() const { return staged_.stateDir() / "brisko"; }
  std::string PortPath(std::string_view name) const { return (portsDir() / std::string(name)).string(); }
  std::map<std::string, std::string> Environment() const { return staged_.Environment(); }
  // Sets Environment() in this process, for code that starts the hub from here.
  void ApplyEnvironment() const { staged_.ApplyEnvironment(); }
  const brisko::test::StagedInstall& stage() const { return staged_; }
  // The names in a folder (hidden ones included), sorted.
  static std::vector<std::string> Listing(const fs::path& folder);
  // Listing(folder) without what the port keeper keeps there for the pairs
  // installed: its socket and lock, each pair's port and the port's lock.
  // What is left is the hub's.
  std::vector<std::string> HubsOwn(const fs::path& folder) const;
  // What the keeper keeps in `folder` for the pairs installed, sorted.
  std::vector<std::string> Kept() const;

 private:
  brisko::test::StagedInstall staged_;
  TBridgeSlots slots_{};
  std::vector<std::string> captions_;
  std::vector<std::string> installed_;                  // the port names of the pairs installed
  std::map<std::size_t, std::string> serverArguments_;  // by row, for ports the builder refuses
};

}  // namespace brisko::hub::test
