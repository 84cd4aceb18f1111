#pragma once
// brisko staged with the real port-pair tool on a private store, state and
// temp folder, for the tests of writers at once, writers killed mid-change
// and saves that fail: runs of brisko, and what the store and the pairs hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BridgeStore.h"
#include "DriverTools.h"
#include "PairStore.h"
#include "PortPairCommands.h"
#include "ProgramRun.h"
#include "SettingsStore.h"
#include "StagedInstall.h"

namespace brisko::test {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class RealPairsStage : public testing::Test {
 protected:
  RealPairsStage() : brisko_(stage_.StageProgram("brisko")) {
    stage_.StageDriverTool(std::string(kPortPairToolName));
    stage_.ApplyEnvironment();
    fs::create_directories(TempDir());
  }

  // The temp folder of the runs: private, so that what they leave there shows.
  fs::path TempDir() const { return stage_.root() / "tmp"; }
  std::vector<std::string> Environment() const {
    auto environment = stage_.Environment();
    environment["TMPDIR"] = TempDir().string();
    return test::WindowlessEnvironment(environment);
  }

  // Runs brisko with its output in a scratch folder of its own, so that runs may overlap.
  ProgramRun Brisko(const Args& args, const test::RunOptions& options = {}) {
    const fs::path scratch = stage_.root() / ("run" + std::to_string(runs_++));
    fs::create_directories(scratch);
    return test::RunProgram(brisko_, args, Environment(), scratch, options);
  }

  // Runs every command at once; their results in the same order.
  std::vector<ProgramRun> AtOnce(const std::vector<Args>& commands) {
    std::vector<fs::path> scratch;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      scratch.push_back(stage_.root() / ("run" + std::to_string(runs_++)));
      fs::create_directories(scratch.back());
    }
    std::vector<ProgramRun> results(commands.size());
    std::vector<std::thread> threads;
    const auto environment = Environment();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = test::RunProgram(brisko_, commands[i], environment, scratch[i]); });
    }
    for (auto& thread : threads) thread.join();
    return results;
  }

  static TBridgeSlots Stored() {
    TBridgeSlots slots{};
    const LoadOutcome outcome = LoadBridges(*OpenSettingsStore(), slots, [](int) {});
    EXPECT_FALSE(outcome.error) << *outcome.error;
    return slots;
  }

  std::vector<pairs::PortPair> Pairs() const {
    return pairs::PairStore((stage_.stateDir() / "brisko" / "pairs").string()).Load();
  }

  // What the store and the pairs disagree on; "" when they agree.
  std::string Disagreement() const {
    std::map<unsigned, pairs::PortPair> expected;
    const TBridgeSlots stored = Stored();
    for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
      const TBridgeRec& bridge = stored[static_cast<std::size_t>(n)];
      if (bridge.Port <= 0) continue;
      expected[bridge.Index] = {bridge.Index, "COM" + std::string(PortDigits(bridge.COM)), bridge.Emulate, 0,
                                bridge.TXDelay};
    }
    std::map<unsigned, pairs::PortPair> found;
    for (const auto& pair : Pairs()) found[pair.index] = pair;
    std::string text;
    for (const auto& [index, pair] : expected) {
      if (!found.contains(index))
        text += "pair " + std::to_string(index) + " (" + pair.portName + ") missing; ";
      else if (!(found[index] == pair))
        text += "pair " + std::to_string(index) + " differs; ";
    }
    for (const auto& [index, pair] : found) {
      if (!expected.contains(index)) text += "pair " + std::to_string(index) + " (" + pair.portName + ") left over; ";
    }
    return text;
  }

  static std::optional<TBridgeRec> StoredAs(const std::string& port) {
    const TBridgeSlots slots = Stored();
    for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
      if (slots[static_cast<std::size_t>(n)].Port > 0 && slots[static_cast<std::size_t>(n)].COM.str() == port) {
        return slots[static_cast<std::size_t>(n)];
      }
    }
    return std::nullopt;
  }

  void Add(const std::string& port, int serverPort) {
    ASSERT_EQ(Brisko({"add", port, "--server", "127.0.0.1", "--port", std::to_string(serverPort)}).exitCode, 0);
  }

  test::StagedInstall stage_;
  fs::path brisko_;
  int runs_ = 0;
};

}  // namespace brisko::test
