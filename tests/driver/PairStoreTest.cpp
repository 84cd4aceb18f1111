/*
 * Puts a store of port pairs through its text file: tests hand Update a callback that edits the
 * list in place, then compare the raw text, the records Load gives back and the names left in the
 * folder. Other tests write the text by hand and expect either sorted records or one exact error
 * message. The fixture's path and store point at the same file, so either side can be checked
 * without the other. The last tests call the free functions for lookup and port names, which need
 * no file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PairStore.h"
#include "StagedInstall.h"

namespace brisko::pairs {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", the same as an empty one, so a test that must tell
// them apart asks fs::exists.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Truncates, so a table test can write row after row to one path. The stream is a temporary that
// closes at the end of its statement, so the text is in the file before the caller loads it.
void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The message of the std::runtime_error that `action` throws, or "no error".
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// Members are built in the order declared: the path needs the stage and the store needs the path,
// so they must not be reordered. GoogleTest builds a new fixture for each test.
class PairStoreTest : public ::testing::Test {
 protected:
  test::StagedInstall stage;
  fs::path file = stage.stateDir() / "brisko" / "pairs";
  PairStore store{file.string()};
};

TEST_F(PairStoreTest, DefaultFileLiesInTheStateFolder) {
  stage.ApplyEnvironment();
  EXPECT_EQ(DefaultPairsFile(), (stage.stateDir() / "brisko" / "pairs").string());
}

TEST_F(PairStoreTest, MissingFileHoldsNoPairs) { EXPECT_TRUE(store.Load().empty()); }

TEST_F(PairStoreTest, UpdateCreatesTheFolderAndWritesPairsInIndexOrder) {
  // Added as 7 then 2 and expected as 2 then 7, so the sorting is the store's work and not the
  // callback's.
  store.Update([](std::vector<PortPair>& pairs) {
    pairs.push_back({7, "COM12", true, 0, 10});
    pairs.push_back({2, "COM3", false, 0, -5});
  });
  EXPECT_EQ(ReadText(file),
            "# brisko port pairs: <n> <port name> <strict baud-rate emulation yes|no> <AddRTTO> <AddRITO>\n"
            "2 COM3 no 0 -5\n"
            "7 COM12 yes 0 10\n");
  const std::vector<PortPair> expected = {{2, "COM3", false, 0, -5}, {7, "COM12", true, 0, 10}};
  EXPECT_EQ(store.Load(), expected);
  // The lock file stays behind after an update; a leftover temporary file would show up here as a
  // third name.
  EXPECT_EQ(FolderEntries(file.parent_path()), (std::vector<std::string>{"pairs", "pairs.lock"}));
}

TEST_F(PairStoreTest, TheKindOfPortIsKeptAndAPtyIsWrittenAsBefore) {
  // Only the CUSE pair gets a sixth field. A pty line ends after AddRITO, so Load must take the
  // missing word to mean a pty.
  store.Update([](std::vector<PortPair>& pairs) {
    pairs.push_back({5, "COM5", true, 0, 10, PortDevice::Cuse});
    pairs.push_back({2, "COM2", false, 0, 0, PortDevice::Pty});
  });
  EXPECT_EQ(ReadText(file),
            "# brisko port pairs: <n> <port name> <strict baud-rate emulation yes|no> <AddRTTO> <AddRITO>\n"
            "2 COM2 no 0 0\n"
            "5 COM5 yes 0 10 cuse\n");
  const std::vector<PortPair> expected = {{2, "COM2", false, 0, 0, PortDevice::Pty},
                                          {5, "COM5", true, 0, 10, PortDevice::Cuse}};
  EXPECT_EQ(store.Load(), expected);
}

TEST_F(PairStoreTest, LinesOfEveryFormReadWithTheirKindOfPort) {
  struct Case {
    const char* what;
    std::string line;
    PortDevice device;
  };
  const std::vector<Case> cases = {
      {"a line written before there were CUSE ports", "3 COM3 yes 0 2", PortDevice::Pty},
      {"a CUSE port", "3 COM3 yes 0 2 cuse", PortDevice::Cuse},
      {"a pty said in words", "3 COM3 yes 0 2 pty", PortDevice::Pty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(file, c.line + "\n");
    EXPECT_EQ(store.Load(), (std::vector<PortPair>{{3, "COM3", true, 0, 2, c.device}}));
  }
}

TEST_F(PairStoreTest, UpdateSeesWhatIsStoredAndKeepsWhatItDoesNotTouch) {
  store.Update([](std::vector<PortPair>& pairs) { pairs.push_back({1, "COM1", false, 0, 0}); });
  store.Update([](std::vector<PortPair>& pairs) {
    // A failed ASSERT returns from the callback only; the second pair is then not added, and the
    // size check after the update fails too.
    ASSERT_EQ(pairs.size(), 1u);
    pairs.push_back({2, "COM2", true, 0, 3});
  });
  EXPECT_EQ(store.Load().size(), 2u);
}

TEST_F(PairStoreTest, FailedChangeLeavesTheFileAsItWas) {
  store.Update([](std::vector<PortPair>& pairs) { pairs.push_back({1, "COM1", false, 0, 0}); });
  const std::string before = ReadText(file);
  // The callback empties the list before it throws, so a store that wrote the list on the way out
  // would be noticed. The exception reaches the caller with its own type.
  EXPECT_THROW(store.Update([](std::vector<PortPair>& pairs) {
    pairs.clear();
    throw std::logic_error("refused");
  }),
               std::logic_error);
  EXPECT_EQ(ReadText(file), before);
  EXPECT_EQ(FolderEntries(file.parent_path()), (std::vector<std::string>{"pairs", "pairs.lock"}));
}

TEST_F(PairStoreTest, UpdateRefusesToWriteWhatCouldNotBeReadBack) {
  struct Case {
    const char* what;
    std::vector<PortPair> pairs;
    std::string message;
  };
  const Case cases[] = {
      {"pair number twice", {{1, "COM1", false, 0, 0}, {1, "COM2", false, 0, 0}}, "pair 1 appears twice"},
      {"port name twice", {{1, "COM1", false, 0, 0}, {2, "COM1", false, 0, 0}}, "port name COM1 appears twice"},
      {"blank in a port name", {{1, "COM 1", false, 0, 0}}, "invalid port name 'COM 1'"},
      {"slash in a port name", {{1, "../x", false, 0, 0}}, "invalid port name '../x'"},
      {"empty port name", {{1, "", false, 0, 0}}, "invalid port name ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { store.Update([&](std::vector<PortPair>& pairs) { pairs = c.pairs; }); }),
              "cannot write " + file.string() + ": " + c.message);
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(PairStoreTest, DamagedFileIsReportedWithItsLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string fault;
  };
  const std::string lineFault = "is not \"<n> <port name> <yes|no> <AddRTTO> <AddRITO>\"";
  const Case cases[] = {
      {"field missing", "# header\n1 COM1 yes 0\n", "line 2 " + lineFault},
      {"emulation neither yes nor no", "1 COM1 on 0 0\n", "line 1 " + lineFault},
      {"number with a plus sign", "1 COM1 yes 0 +5\n", "line 1 " + lineFault},
      {"negative pair number", "-1 COM1 yes 0 5\n", "line 1 " + lineFault},
      {"two blanks between fields", "1  COM1 yes 0 5\n", "line 1 " + lineFault},
      {"delay beyond 32 bits", "1 COM1 yes 0 2147483648\n", "line 1 " + lineFault},
      {"port name with a dot", "\n1 COM.1 yes 0 5\n", "line 2 " + lineFault},
      {"unknown kind of port", "1 COM1 yes 0 5 tty\n", "line 1 " + lineFault},
      {"kind of port in capitals", "1 COM1 yes 0 5 CUSE\n", "line 1 " + lineFault},
      {"empty kind of port", "1 COM1 yes 0 5 \n", "line 1 " + lineFault},
      {"a field after the kind of port", "1 COM1 yes 0 5 cuse x\n", "line 1 " + lineFault},
      {"pair number twice", "1 COM1 yes 0 5\n1 COM2 yes 0 5\n", "pair 1 appears twice"},
      {"port name twice", "1 COM1 yes 0 5\n2 COM1 yes 0 5\n", "port name COM1 appears twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(file, c.text);
    EXPECT_EQ(ErrorOf([&] { store.Load(); }),
              "cannot read " + file.string() + ": " + c.fault + "; fix or delete the file");
  }
}

TEST_F(PairStoreTest, HandWrittenFileWithoutHeaderOrFinalLineEndLoadsSorted) {
  WriteText(file, "9 COM9 no 0 1\n3 COM3 yes 0 2");
  const std::vector<PortPair> expected = {{3, "COM3", true, 0, 2}, {9, "COM9", false, 0, 1}};
  EXPECT_EQ(store.Load(), expected);
}

TEST_F(PairStoreTest, UnreadableFileNamesTheFileAndTheCause) {
  fs::create_directories(file);
  EXPECT_EQ(ErrorOf([&] { store.Load(); }), "cannot open " + file.string() + ": it is a folder; remove it");
}

TEST_F(PairStoreTest, FolderThatCannotBeMadeNamesTheFolder) {
  // A plain file takes the folder's name, so the store cannot make its folder. The callback
  // changes nothing, and Update still has to report it.
  WriteText(stage.stateDir() / "brisko", "a file where the folder should be");
  EXPECT_EQ(ErrorOf([&] { store.Update([](std::vector<PortPair>&) {}); }),
            "cannot open " + file.parent_path().string() + ": it is not a folder; remove it");
}

TEST_F(PairStoreTest, ConcurrentUpdatesLoseNothing) {
  constexpr unsigned kWriters = 4;
  constexpr unsigned kPairsEach = 5;
  std::vector<std::thread> writers;
  for (unsigned writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([this, writer] {
      for (unsigned n = 0; n < kPairsEach; ++n) {
        // Gives each thread its own block: writer 2 with n 3 adds pair 13, and together they cover
        // 0 to 19 without a duplicate that Update would refuse.
        const unsigned index = writer * kPairsEach + n;
        // A store object per writer, as each tool run has its own lock descriptor.
        PairStore(file.string()).Update([index](std::vector<PortPair>& pairs) {
          pairs.push_back({index, "P" + std::to_string(index), false, 0, 0});
        });
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const auto pairs = store.Load();
  // Stops before the loop if pairs were lost, as it would index past the end. Load sorts by index,
  // so pair i must stand at position i.
  ASSERT_EQ(pairs.size(), kWriters * kPairsEach);
  for (unsigned index = 0; index < kWriters * kPairsEach; ++index) EXPECT_EQ(pairs[index].index, index);
}

TEST(FindPair, FindsByIndexOnly) {
  // The digits of the names are swapped against the pair numbers, so a lookup that went by name
  // would return the wrong pair for 3.
  const std::vector<PortPair> pairs = {{2, "COM3", false, 0, 0}, {3, "COM2", true, 0, 0}};
  EXPECT_EQ(FindPair(pairs, 3), (PortPair{3, "COM2", true, 0, 0}));
  EXPECT_EQ(FindPair(pairs, 1), std::nullopt);
}

TEST(IsValidPortName, AcceptsSafeFileNamesOnly) {
  for (const char* name : {"COM1", "COM20", "ttyBridge_2", "a-b", "X"}) EXPECT_TRUE(IsValidPortName(name)) << name;
  for (const char* name : {"", ".", "..", "COM/1", "COM 1", "COM1\n", "CÖM1", "COM.1"}) {
    EXPECT_FALSE(IsValidPortName(name)) << name;
  }
  EXPECT_TRUE(IsValidPortName(std::string(64, 'C')));
  EXPECT_FALSE(IsValidPortName(std::string(65, 'C')));
}

}  // namespace
}  // namespace brisko::pairs
