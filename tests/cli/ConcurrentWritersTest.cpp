// Many brisko writers on one store at once, and writers killed in the middle
// of a change, with the real port-pair tool: every change that exited 0 is
// stored, none that failed is, and after each next command the store, the
// list and the port pairs agree. Each test prints its table of runs;
// BRISKO_STORE_ROUNDS multiplies its rounds for a longer run by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChangeJournal.h"
#include "RealPairsStage.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using test::Args;
using test::ProgramRun;

// Multiplies a test's base count by BRISKO_STORE_ROUNDS. Unset, zero, negative or non-numeric
// values (atoi gives 0 for text) count as 1, so a test never runs fewer than its base rounds: with
// "5", Rounds(20) is 100; with "abc" it stays 20.
int Rounds(int base) {
  const char* factor = std::getenv("BRISKO_STORE_ROUNDS");
  return base * std::max(1, factor != nullptr ? std::atoi(factor) : 1);
}

class ConcurrentWriters : public test::RealPairsStage {};

TEST_F(ConcurrentWriters, ThreeEditorsOfDifferentBridgesEachKeepTheirEdit) {
  for (const char* port : {"COM1", "COM2", "COM3"}) Add(port, 40000);
  const int rounds = Rounds(20);
  int succeeded = 0;
  int lost = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::vector<Args> edits;
    for (const char* port : {"COM1", "COM2", "COM3"}) {
      // The port changes with the round, 40001 in round 1 and 40002 in round 2, so an edit
      // overwritten by another writer's older copy shows up as last round's number.
      edits.push_back({"edit", port, "--port", std::to_string(40000 + round)});
    }
    const std::vector<ProgramRun> results = AtOnce(edits);
    for (std::size_t i = 0; i < edits.size(); ++i) {
      // Edits of different bridges may not refuse each other, so all three have to exit 0. AtOnce
      // keeps the order of the commands, so results[i] belongs to edits[i].
      ASSERT_EQ(results[i].exitCode, 0) << results[i].err;
      ++succeeded;
      const auto stored = StoredAs(edits[i][1]);
      if (!stored || stored->Port != 40000 + round) {
        ++lost;
        ADD_FAILURE() << "round " << round << ": the edit of " << edits[i][1] << " exited 0 but is not stored";
      }
    }
    ASSERT_EQ(Disagreement(), "") << "round " << round;
  }
  std::printf("| 3 editors | rounds %d | edits exited 0: %d | of them not stored: %d |\n", rounds, succeeded, lost);
}

TEST_F(ConcurrentWriters, TwentyAddEditAndRemoveWorkersLoseNothing) {
  const int runs = Rounds(3);
  std::map<std::string, int> tally;
  for (int run = 1; run <= runs; ++run) {
    // Store and pairs go together: clearing only one would leave the two out of step before the
    // workers start.
    fs::remove_all(stage_.configDir());
    fs::remove_all(stage_.stateDir());
    for (const char* port : {"COM11", "COM12", "COM13", "COM14", "COM15", "COM16"}) Add(port, 41000);
    std::vector<Args> commands;
    // Six bridges are stored and the limit is ten, so four of these adds find room, and up to six
    // when both removes get in first. The rest must be refused as full.
    for (int k = 1; k <= 10; ++k) {
      commands.push_back({"add", "COM" + std::to_string(k), "--server", "127.0.0.1", "--port", "42000"});
    }
    for (int k = 13; k <= 16; ++k) {
      commands.push_back({"edit", "COM" + std::to_string(k), "--name", "W" + std::to_string(run)});
      commands.push_back({"edit", "COM" + std::to_string(k), "--port", std::to_string(43000 + run)});
    }
    for (const char* port : {"COM11", "COM12"}) commands.push_back({"remove", port, "--yes"});
    const std::vector<ProgramRun> results = AtOnce(commands);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Args& command = commands[i];
      const bool done = results[i].exitCode == 0;
      ++tally[command[0] + (done ? " exited 0" : " refused")];
      // Read after all twenty have ended. Each added or removed port is named by one command only,
      // so that command's exit status alone decides whether the port is stored now.
      const auto stored = StoredAs(command[1]);
      SCOPED_TRACE("run " + std::to_string(run) + ": brisko " + command[0] + " " + command[1] + ": " + results[i].err);
      if (command[0] == "add") {
        EXPECT_EQ(stored.has_value(), done);
        if (!done) {
          EXPECT_NE(results[i].err.find("ten bridges are defined already"), std::string::npos);
        }
      } else if (command[0] == "remove") {
        EXPECT_EQ(stored.has_value(), !done);
      } else {
        // Two edits of one bridge: the later is refused when the earlier changed it meanwhile.
        ASSERT_TRUE(stored.has_value());
        if (!done) {
          EXPECT_NE(results[i].err.find("was changed by another program meanwhile"), std::string::npos);
        }
        // Each edit is judged by its own field. If both edits of COM14 exit 0 in run 1, it must
        // hold the name W1 and port 43001 together; a refused one must leave no trace.
        const bool holdsIt =
            command[2] == "--name" ? stored->Name.str() == command[3] : stored->Port == std::stoi(command[3]);
        EXPECT_EQ(holdsIt, done);
      }
    }
    ASSERT_EQ(Disagreement(), "") << "run " << run;
  }
  std::printf("| 20 workers | runs %d |", runs);
  for (const auto& [what, count] : tally) std::printf(" %s: %d |", what.c_str(), count);
  std::printf("\n");
}

TEST_F(ConcurrentWriters, AWriterKilledMidChangeIsMendedByTheNextCommand) {
  // No round changes COM1, so a mend that loses its pair alone shows in Disagreement.
  Add("COM1", 40001);
  const int rounds = Rounds(40);
  const std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
  std::mt19937 random(20261219);
  std::map<std::string, int> tally;
  for (int round = 1; round <= rounds; ++round) {
    const bool present = StoredAs("COM5").has_value();
    // With COM5 stored, round 2 edits it in place with emulation on, round 3 removes it, and round
    // 5 renames it to COM7 with emulation off. Without COM5 the round adds it.
    const Args change = present ? (round % 3 == 0 ? Args{"remove", "COM5", "--yes"}
                                                  : Args{"edit", "COM5", "--rename", round % 2 != 0 ? "COM7" : "COM5",
                                                         "--emulate", round % 2 != 0 ? "no" : "yes"})
                                : Args{"add", "COM5", "--server", "127.0.0.1", "--port", "40005"};
    const int signal = signals[random() % std::size(signals)];
    // From 0 to just under 40 ms, to spread the signals over the writer's run. The fixed seed
    // repeats the sequence of signals and delays, though not the exact point where each one lands.
    const auto delay = std::chrono::microseconds(random() % 40000);
    const ProgramRun run = Brisko(change, {.onStarted = [&](pid_t pid) {
                                    std::this_thread::sleep_for(delay);
                                    ::kill(pid, signal);
                                  }});
    // A negative exit code is the signal's number negated: -9 is tallied under SIGKILL's text.
    ++tally[run.exitCode < 0 ? "killed by " + std::string(strsignal(-run.exitCode)) : "ended before the signal"];
    // Counted before the list below runs, since that command clears the journal. A journal here is
    // no failure.
    if (fs::exists(JournalPathOf(SettingsStorePath()))) ++tally["journal left behind"];
    // The next command, whatever it is, finds the half-done change and mends it.
    const ProgramRun list = Brisko({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_FALSE(fs::exists(JournalPathOf(SettingsStorePath()))) << "round " << round;
    EXPECT_TRUE(fs::is_empty(TempDir())) << "round " << round << ": a killed writer's copy of the store stayed";
    // Whether the killed change was finished or undone is left open; only agreement is required.
    ASSERT_EQ(Disagreement(), "") << "round " << round << ": brisko " << change[0] << ", signal " << signal;
    // A rename left half done would be undone; bring COM5 back for the next round.
    if (StoredAs("COM7")) {
      // If COM7 stayed, the next round would find no COM5 and add a second bridge, and a later
      // rename would meet a COM7 already taken.
      ASSERT_EQ(Brisko({"edit", "COM7", "--rename", "COM5"}).exitCode, 0);
    }
  }
  std::printf("| kill storm | rounds %d |", rounds);
  for (const auto& [what, count] : tally) std::printf(" %s: %d |", what.c_str(), count);
  // The 0 can be fixed text because any disagreement ends the test at the assertion in the loop.
  std::printf(" out of step after the next command: 0 |\n");
}

}  // namespace
}  // namespace brisko
