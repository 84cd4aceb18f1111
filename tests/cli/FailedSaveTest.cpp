// Saves that fail for real, at the command line, with the real port-pair
// tool: a full disk (a tiny tmpfs over the store's folder, full, or with
// room for the change's journal alone) and a read-only store folder. Each
// row checks the exit status, the message with the system's reason, and
// that the port pairs, the store and the list are as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChangeJournal.h"
#include "CliExit.h"
#include "FaultyFolder.h"
#include "RealPairsStage.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using cli::CliExit;
using test::Args;
using test::FaultyFolder;
using test::ProgramRun;

enum class Fault { DiskFull, RoomForTheJournalOnly, ReadOnly };

class FailedSave : public test::RealPairsStage {
 protected:
  static fs::path StoreFolder() { return fs::path(SettingsStorePath()).parent_path(); }
  std::string PairsText() const { return test::FileText(stage_.stateDir() / "brisko" / "pairs"); }

  // COM1 on pair 1 and COM5 on pair 2, stored in a folder that then fails as `fault` says.
  FaultyFolder Arrange(Fault fault) {
    std::optional<FaultyFolder> tmpfs;
    if (fault != Fault::ReadOnly) tmpfs.emplace(FaultyFolder::Tmpfs(StoreFolder(), std::size_t{64} * 1024));
    Add("COM1", 40001);
    Add("COM5", 40005);
    if (fault == Fault::ReadOnly) return FaultyFolder::ReadOnly(StoreFolder());
    tmpfs->Fill(fault == Fault::RoomForTheJournalOnly ? 1 : 0);
    return std::move(*tmpfs);
  }
};

TEST_F(FailedSave, ChangesNothingAndSaysWhy) {
  const std::string store = SettingsStorePath();
  const std::string noJournal =
      "brisko: cannot write " + store + ".journal.new: No space left on device\nbrisko: Nothing was changed.\n";
  const auto noSave = [&store](const std::string& value) {
    return "brisko: Failed to set data for '" + value + "': cannot write " + store + ".new: No space left on device\n";
  };
  const std::string putBack = "brisko: The port pair was put back as it was: nothing was changed.\n";
  const std::string noLock = "brisko: cannot open " + store + ".writers: Read-only file system\n";
  const Args add = {"add", "COM7", "--server", "127.0.0.1", "--port", "40007"};
  const Args editPair = {"edit", "COM5", "--emulate", "no"};
  const Args remove = {"remove", "COM1", "--yes"};
  struct Case {
    const char* about;
    Fault fault;
    Args command;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"full: add", Fault::DiskFull, add, noJournal},
      {"full: edit of the pair", Fault::DiskFull, editPair, noJournal},
      {"full: edit of the store alone", Fault::DiskFull, {"edit", "COM5", "--port", "2"}, noSave("Index")},
      {"full: remove", Fault::DiskFull, remove, noJournal},
      {"room for the journal: add, the pair removed again", Fault::RoomForTheJournalOnly, add,
       noSave("Index") + putBack},
      {"room for the journal: edit, the pair changed back", Fault::RoomForTheJournalOnly, editPair,
       noSave("Index") + putBack},
      {"room for the journal: remove, the pair installed again", Fault::RoomForTheJournalOnly, remove,
       noSave("Baud") + putBack},
      {"read-only: add", Fault::ReadOnly, add, noLock},
      {"read-only: edit", Fault::ReadOnly, editPair, noLock},
      {"read-only: remove", Fault::ReadOnly, remove, noLock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    fs::remove_all(stage_.stateDir());
    fs::remove_all(StoreFolder());
    const FaultyFolder faulty = Arrange(c.fault);
    const std::string pairs = PairsText();
    const std::string stored = test::FileText(SettingsStorePath());
    const std::string list = Brisko({"list"}).out;
    const ProgramRun run = Brisko(c.command);
    EXPECT_EQ(run.exitCode, static_cast<int>(CliExit::StoreFailed));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(PairsText(), pairs) << "a pair was changed";
    EXPECT_EQ(test::FileText(SettingsStorePath()), stored);
    const ProgramRun after = Brisko({"list"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, list);
    EXPECT_FALSE(fs::exists(JournalPathOf(SettingsStorePath())));
  }
}

}  // namespace
}  // namespace brisko
