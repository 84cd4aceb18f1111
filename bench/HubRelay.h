#pragma once
// Our hub as the manager starts it: the port pairs written with the pair
// tool's install command, then one hub process for all bridges, started with
// the argument vector of the parameter text that the manager composes. For
// more bridges than the manager keeps (ten), the pairs and the text are
// composed here in the same forms, on pairs 0 to 255.

#include "BridgeRec.h"
#include "ChildProcess.h"
#include "Relay.h"

namespace brisko::bench {

// The record that the manager keeps for `setup` as bridge `bridge` (0-based)
// on the port `portName` of kind `device`.
TBridgeRec RecordOf(const BridgeSetup& setup, std::size_t bridge, const std::string& portName, PortDevice device);

class HubRelay final : public Relay {
 public:
  HubRelay(const RelayTools& tools, const std::filesystem::path& folder, const std::vector<BridgeSetup>& bridges,
           const RelayOptions& options);
  ~HubRelay() override;

  // The hub, and the port keeper that owns its ports (it costs as much as it works).
  std::vector<pid_t> Pids() const override;
  std::filesystem::path PortPath(std::size_t bridge) const override;
  // The port keeper publishes the port before the hub takes it: the hub's log tells.
  bool Relays(std::size_t bridge) override;
  std::string Failure() override;
  bool EndHub() override;

 private:
  // "COM<n>" of bridge `bridge`, numbered after every other relay's of this process.
  std::string PortName(std::size_t bridge) const;

  std::filesystem::path folder_;
  std::size_t firstPort_;
  std::optional<ChildProcess> hub_;
  bool hubEnded_ = false;  // on purpose, by EndHub
  // Asked once, while the relay starts: asking wakes the keeper.
  pid_t keeper_ = 0;
};

}  // namespace brisko::bench
