// The bridge store over its QSettings backend and real INI files, written
// by the tests into a private XDG_CONFIG_HOME the way QSettings writes them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsStore.h"
#include "StagedInstall.h"
#include "UserError.h"

namespace brisko {

// Readable failures for record comparisons.
static void PrintTo(const TBridgeRec& rec, std::ostream* os) {
  *os << "{Index " << int{rec.Index} << ", COM '" << rec.COM.str() << "', Baud " << rec.Baud << ", Emulate "
      << rec.Emulate << ", Connect " << int{rec.Connect} << ", IP '" << rec.IP.str() << "', Port " << rec.Port
      << ", Name '" << rec.Name.str() << "', Delay " << rec.Delay << ", TXDelay " << rec.TXDelay << ", RXDelay "
      << rec.RXDelay << ", Protocol " << BridgeProtocolWord(rec.Protocol) << ", Line " << LineFormatText(rec.Line)
      << ", Device " << PortDeviceWord(rec.Device) << ", EditFlag " << int{rec.EditFlag} << "}";
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A bridge as the store loads it from a section that holds only `Port`,
// changed by `adjust`.
TBridgeRec Loaded(std::int32_t port, const std::function<void(TBridgeRec&)>& adjust = {}) {
  // These are the defaults a load must supply when a section holds nothing but Port. Index is 1
  // whatever the slot, so a bridge loaded from section 4 still has Index 1. Fields not set here
  // keep the initial values of TBridgeRec; changing a default in the loader means changing it here
  // as well.
  TBridgeRec rec;
  rec.Index = 1;
  rec.COM = "COM3";
  rec.Baud = 9600;
  rec.Emulate = true;
  rec.Connect = cnDsr;
  rec.IP = "192.168.0.99";
  rec.Port = port;
  rec.Delay = 500;
  rec.TXDelay = 10;
  rec.RXDelay = 10;
  // Runs last, so a case can override any default, the port included.
  if (adjust) adjust(rec);
  return rec;
}

// Binary mode keeps every byte as it stands, which the comparisons of untouched files need. A file
// that cannot be opened reads as empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the folders on the way, so a test can name a path in a place that does not exist yet.
// The view carries its own length, so text with zero bytes is written whole.
void WriteFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The lines of an INI text that start with `prefix`, e.g. "5\" for the values of section 5.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  // The backslash in the prefix matters: "1\" finds the values of section 1 but not those of 10 or
  // 11. Lines come back in file order, from whichever INI group they stand in.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

// Turns an expected UserError into text that can be compared. An action that raises nothing gives
// a text of its own, so a missing error shows as a mismatch; an exception of another type passes
// through and fails the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.what();
  }
  return "no error raised";
}

// A fresh store place for each test: QSettings keeps what it read of a
// file per path and process, so no two tests may share a path.
class StoreFixture {
 public:
  // The environment has to point at the private folder before the first store is opened, since the
  // store's path is worked out from it.
  StoreFixture() { install_.ApplyEnvironment(); }

  fs::path ConfigHome() const { return install_.configDir(); }
  fs::path StorePath() const { return ConfigHome() / "Halvern" / "Brisko Manager.conf"; }
  void WriteStore(std::string_view ini) const { WriteFile(StorePath(), ini); }
  std::string StoreText() const { return ReadFile(StorePath()); }

  // Loads as the manager's start-up does, into cleared slots.
  static LoadOutcome Load(TBridgeSlots& slots, std::vector<int>* rows = nullptr) {
    // A load fills only the slots that have a bridge in the store, so old records would otherwise
    // remain. Slot 0 is not cleared: LoadFromIni puts a record there first and expects it back
    // unchanged.
    ClearBridgeSlots(slots);
    const auto store = OpenSettingsStore();
    // The callback is given the slot number of each bridge that loads; passing `rows` collects
    // them so that a test can check which were reported and in what order.
    return LoadBridges(*store, slots, [&](int n) {
      if (rows != nullptr) rows->push_back(n);
    });
  }

  // Works on a newly opened store, as a separate run of the program would. SaveBridges commits by
  // itself. Slots in `unread` are those a failed load never got to, and their sections are left
  // alone.
  static void Save(const TBridgeSlots& slots, const SlotSet& unread = {}) {
    const auto store = OpenSettingsStore();
    SaveBridges(*store, slots, unread);
  }

 private:
  test::StagedInstall install_;
};

// `loaded` maps slot numbers to the records expected there, and a slot it does not name must stay
// empty. A null `error` means the load has to run to its end.
struct LoadCase {
  const char* name;
  const char* ini;
  std::map<int, TBridgeRec> loaded;
  const char* error = nullptr;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadFromIni : public ::testing::TestWithParam<LoadCase>, protected StoreFixture {};

TEST_P(LoadFromIni, FillsSlotsOrStops) {
  const LoadCase& c = GetParam();
  WriteStore(c.ini);
  TBridgeSlots slots{};
  TBridgeRec scratch = Loaded(1);
  scratch.EditFlag = 1;
  // A filled record in slot 0 makes an unwanted write or clearing visible, which an empty one
  // would hide.
  slots[kScratchSlot] = scratch;
  std::vector<int> rows;

  const LoadOutcome outcome = Load(slots, &rows);

  std::vector<int> expectedRows;
  // A std::map is walked in rising key order, so sections written as 7 and then 2 still have to be
  // reported as 2, 7.
  for (const auto& [slot, rec] : c.loaded) expectedRows.push_back(slot);
  EXPECT_EQ(rows, expectedRows) << "rows are reported in slot order";
  EXPECT_EQ(outcome.error.value_or("no error"), c.error ? c.error : "no error");
  EXPECT_EQ(slots[kScratchSlot], scratch) << "slot 0 is never loaded";
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    SCOPED_TRACE("slot " + std::to_string(n));
    const auto found = c.loaded.find(n);
    // Checks all ten slots, not only the expected ones, so a bridge loaded into the wrong slot
    // fails too.
    EXPECT_EQ(slots[static_cast<std::size_t>(n)], found == c.loaded.end() ? TBridgeRec{} : found->second);
  }
}

// A line such as 4\Port under [Bridges] is the value Port of section 4. Port decides whether there
// is a bridge: missing, -1 or no number means none, while 0 counts as a port. Sections are read in
// slot order, and the first value of a wrong kind ends the load, so a bad COM in section 4 leaves
// 2 loaded and 7 unread. Byte fields keep the low byte: 300 becomes 300 - 256 = 44, and -1 becomes
// 255.
const std::vector<LoadCase> kLoadCases = {
    {"OnlyPortGivesEveryDefault", "[Bridges]\n4\\Port=9761\n", {{4, Loaded(9761)}}},
    {"NoStoreLoadsNothing", "", {}},
    {"EmulateZeroReadsFalse",
     "[Bridges]\n4\\Port=9761\n4\\Emulate=0\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Emulate = false; })}}},
    {"EmulateTwoReadsTrue", "[Bridges]\n4\\Port=9761\n4\\Emulate=2\n", {{4, Loaded(9761)}}},
    {"EmulateYesIsNoNumberAndReadsTheDefaultTrue", "[Bridges]\n4\\Port=9761\n4\\Emulate=yes\n", {{4, Loaded(9761)}}},
    {"Index300KeepsItsLowByte44",
     "[Bridges]\n4\\Port=9761\n4\\Index=300\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Index = 44; })}}},
    {"ConnectMinusOneIsByte255",
     "[Bridges]\n4\\Port=9761\n4\\Connect=-1\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Connect = 255; })}}},
    {"PresentButEmptyComStaysEmpty",
     "[Bridges]\n4\\Port=9761\n4\\COM=\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.COM = ""; })}}},
    {"QuotedEmptyComStaysEmpty",
     "[Bridges]\n4\\Port=9761\n4\\COM=\"\"\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.COM = ""; })}}},
    {"TwelveCharacterComKeepsItsFirstTen",
     "[Bridges]\n4\\Port=9761\n4\\COM=COM123456789\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.COM = "COM1234567"; })}}},
    {"LongUtf8NameKeepsItsFirst21Characters",
     "[Bridges]\n4\\Port=9761\n4\\Name=Zürich Süd Bahnhof Ost 1\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Name = "Zürich Süd Bahnhof Os"; })}}},
    {"QuotedCommaStaysOneText",
     "[Bridges]\n4\\Port=9761\n4\\Name=\"Smith, John\"\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Name = "Smith, John"; })}}},
    {"Utf8TextComesBackWhole",
     "[Bridges]\n4\\Port=9761\n4\\Name=Zürich Süd 東京\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Name = "Zürich Süd 東京"; })}}},
    {"TextEndsAtItsFirstZeroByte",
     "[Bridges]\n4\\Port=9761\n4\\Name=ab\\0cd\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Name = "ab"; })}}},
    {"EmptyByteArrayHoldsNoDataAndReadsAsEmptyText",
     "[Bridges]\n4\\Port=9761\n4\\IP=@ByteArray()\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.IP = ""; })}}},
    {"InvalidVariantHoldsNoDataAndReadsAsEmptyText",
     "[Bridges]\n4\\Port=9761\n4\\IP=@Invalid()\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.IP = ""; })}}},
    {"NumbersMayBeHexOrLedByBlanksButNotTrailedByThem",
     "[Bridges]\n4\\Port=$2621\n4\\Baud=\"  0x4B00\"\n4\\Delay=\"250 \"\n4\\RXDelay=-7\n",
     {{4, Loaded(9761,
                 [](TBridgeRec& r) {
                   // The port $2621 is 8192 + 1536 + 32 + 1 = 9761, and 0x4B00 is 16384 + 2816 =
                   // 19200 with its leading blanks skipped. "250 " ends in a blank and so is no
                   // number, which leaves Delay at its default of 500.
                   r.Baud = 19200;
                   r.RXDelay = -7;
                 })}}},
    {"SectionsTwoAndSevenOnlyLoadIntoSlotsTwoAndSeven",
     "[Bridges]\n7\\Port=1007\n2\\Port=1002\n",
     {{2, Loaded(1002)}, {7, Loaded(1007)}}},
    {"PortZeroLoadsABridgeWithServerPortZero", "[Bridges]\n4\\Port=0\n", {{4, Loaded(0)}}},
    {"PortMinusOneMeansNoBridge", "[Bridges]\n4\\Port=-1\n4\\COM=COM5\n", {}},
    {"PortThatIsNoNumberMeansNoBridge", "[Bridges]\n4\\Port=abc\n4\\COM=COM5\n", {}},
    {"EmptyPortMeansNoBridge", "[Bridges]\n4\\Port=\n", {}},
    {"SectionsZeroAndElevenAreNeverRead", "[Bridges]\n0\\Port=1000\n11\\Port=1011\n", {}},
    {"ByteArrayStopsTheLoadKeepingTheSlotsBeforeIt",
     "[Bridges]\n2\\Port=1002\n4\\Port=9761\n4\\COM=@ByteArray(COM5)\n7\\Port=1007\n",
     {{2, Loaded(1002)}},
     "Invalid data type for 'COM'"},
    {"UnquotedCommaMakesAListThatStopsTheLoad",
     "[Bridges]\n4\\Port=9761\n4\\Name=Smith, John\n",
     {},
     "Invalid data type for 'Name'"},
    {"OtherVariantStopsTheLoad", "[Bridges]\n4\\Port=9761\n4\\IP=@Rect(1 2 3 4)\n", {}, "Invalid data type for 'IP'"},
    {"ProtocolAndLineFormatAsWritten",
     "[Bridges]\n4\\Port=9761\n4\\Protocol=rfc2217\n4\\Line=7E\n",
     {{4, Loaded(9761,
                 [](TBridgeRec& r) {
                   // The protocol word is matched by exact case, as the later row with RFC2217
                   // reads as raw. Line formats are more lenient: 5s is taken like 5S, but 9N is
                   // no format and falls back to 8N.
                   r.Protocol = BridgeProtocol::Rfc2217;
                   r.Line = {7, Parity::Even};
                 })}}},
    {"LineFormatInLowerCaseReadsAsItsFormat",
     "[Bridges]\n4\\Port=9761\n4\\Line=5s\n",
     {{4, Loaded(9761,
                 [](TBridgeRec& r) {
                   r.Line = {5, Parity::Space};
                 })}}},
    {"UnknownProtocolAndLineFormatReadAsRawAndEightBitsNoParity",
     "[Bridges]\n4\\Port=9761\n4\\Protocol=RFC2217\n4\\Line=9N\n",
     {{4, Loaded(9761)}}},
    {"DeviceAsWritten",
     "[Bridges]\n4\\Port=9761\n4\\Device=cuse\n",
     {{4, Loaded(9761, [](TBridgeRec& r) { r.Device = PortDevice::Cuse; })}}},
    {"PtyDeviceAsWritten", "[Bridges]\n4\\Port=9761\n4\\Device=pty\n", {{4, Loaded(9761)}}},
    {"UnknownDeviceReadsAsPty", "[Bridges]\n4\\Port=9761\n4\\Device=CUSE\n", {{4, Loaded(9761)}}},
    {"EmptyDeviceReadsAsPty", "[Bridges]\n4\\Port=9761\n4\\Device=\n", {{4, Loaded(9761)}}},
    {"DeviceOfAnotherKindStopsTheLoad",
     "[Bridges]\n4\\Port=9761\n4\\Device=@ByteArray(cuse)\n",
     {},
     "Invalid data type for 'Device'"},
    {"ProtocolOfAnotherKindStopsTheLoad",
     "[Bridges]\n4\\Port=9761\n4\\Protocol=@ByteArray(rfc2217)\n",
     {},
     "Invalid data type for 'Protocol'"},
    {"PortOfAnotherKindStopsTheLoad",
     "[Bridges]\n4\\Port=@Variant(\\0\\0\\0\\x2\\0\\0\\x26!)\n",
     {},
     "Invalid data type for 'Port'"},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, LoadFromIni, ::testing::ValuesIn(kLoadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class SettingsStore : public ::testing::Test, protected StoreFixture {};

TEST_F(SettingsStore, AFailedLoadLeavesTheUnreadSectionsToTheNextSaveUntouched) {
  WriteStore(
      "[Bridges]\n"
      "2\\Port=1002\n"
      "5\\COM=COM5\n5\\IP=@ByteArray(127.0.0.1)\n5\\Port=1005\n"
      "8\\Name=\"Smith, John\"\n8\\Port=1008\n");
  // Taken before the load, so that the later comparison covers the load as well as both saves.
  const std::string before = StoreText();
  TBridgeSlots slots{};
  const LoadOutcome outcome = Load(slots);
  // The load stops inside section 5. Section 8 is sound but was never reached, so its slot is
  // empty just like that of a deleted bridge; only `unread` tells the two apart.
  ASSERT_EQ(outcome.error, "Invalid data type for 'IP'");

  // The user adds a bridge, then deletes the one that did load.
  ASSERT_EQ(FirstFreeSlot(slots, outcome.unread), 1);
  slots[1] = Loaded(9761, [](TBridgeRec& r) { r.COM = "COM9"; });
  // Without `unread` this save would take the empty slots 5 and 8 for deleted bridges and erase
  // their sections.
  Save(slots, outcome.unread);
  // An empty record in a slot that was read means deletion, and the next save removes its section.
  slots[2] = TBridgeRec{};
  Save(slots, outcome.unread);

  const std::string after = StoreText();
  EXPECT_EQ(LinesStartingWith(after, "5\\"), LinesStartingWith(before, "5\\"));
  EXPECT_EQ(LinesStartingWith(after, "8\\"), LinesStartingWith(before, "8\\"));
  EXPECT_THAT(LinesStartingWith(after, "1\\"), ::testing::Contains("1\\COM=COM9"));
  EXPECT_THAT(LinesStartingWith(after, "2\\"), ::testing::IsEmpty());
  // The bad value is still there for the user to mend, and still reported.
  TBridgeSlots again{};
  EXPECT_EQ(Load(again).error, "Invalid data type for 'IP'");
}

TEST_F(SettingsStore, ASaveLeavesOtherValueNamesAndSectionsOutsideOneToTenAlone) {
  WriteStore(
      "[General]\ncommand=--route=0:1\n\n"
      "[Bridges]\n0\\Port=1000\n4\\Comment=keep me\n4\\Port=9761\n11\\Port=1011\n");
  TBridgeSlots slots{};
  // The load has to come first: a save from empty slots would erase section 4 instead of renaming
  // its bridge.
  ASSERT_EQ(Load(slots).error, std::nullopt);
  slots[4].Name = "renamed";

  Save(slots);

  const std::string after = StoreText();
  EXPECT_THAT(LinesStartingWith(after, "0\\"), ElementsAreArray({"0\\Port=1000"}));
  EXPECT_THAT(LinesStartingWith(after, "11\\"), ElementsAreArray({"11\\Port=1011"}));
  // A save sets the values it knows one by one and does not clear a live bridge's section first;
  // that is why the foreign Comment survives beside the new Name.
  EXPECT_THAT(LinesStartingWith(after, "4\\"), ::testing::IsSupersetOf({"4\\Comment=keep me", "4\\Name=renamed"}));
  EXPECT_EQ(ReadHubCommand(*OpenSettingsStore()), "--route=0:1");
}

TEST_F(SettingsStore, WritesNumbersAsSignedDecimalAndFlagsAsOneOrZero) {
  TBridgeSlots slots{};
  slots[1] = Loaded(9761, [](TBridgeRec& r) {
    r.Index = 255;
    r.Baud = -9600;
    r.Emulate = false;
    r.Connect = cnAlways;
    r.Delay = 0;
    r.TXDelay = -1;
    r.Name = "Smith, John";
  });
  slots[3] = Loaded(9762, [](TBridgeRec& r) { r.Index = 3; });

  Save(slots);

  // The full list also fixes the set of names: fourteen values, without EditFlag. Names are in
  // byte order, so COM comes before Connect and IP before Index. The name with a comma is quoted,
  // because unquoted it would be read back as a list and stop the next load.
  EXPECT_THAT(
      LinesStartingWith(StoreText(), "1\\"),
      ElementsAreArray({"1\\Baud=-9600", "1\\COM=COM3", "1\\Connect=4", "1\\Delay=0", "1\\Device=pty", "1\\Emulate=0",
                        "1\\IP=192.168.0.99", "1\\Index=255", "1\\Line=8N", "1\\Name=\"Smith, John\"", "1\\Port=9761",
                        "1\\Protocol=raw", "1\\RXDelay=10", "1\\TXDelay=-1"}));
  EXPECT_THAT(LinesStartingWith(StoreText(), "3\\"), ::testing::Contains("3\\Emulate=1"));
}

TEST_F(SettingsStore, TenFullSlotsComeBackEqualAfterASaveAndALoad) {
  // Each of these is awkward for an INI file: commas, a leading @ that marks special values,
  // blanks at either end, quotes, backslashes, separators, text beyond ASCII and the empty string.
  // All are short enough for the name field, so none is cut.
  const std::vector<const char*> names = {"Smith, John",
                                          "Zürich Süd, Gleis 7",
                                          "@home",
                                          " leading blank",
                                          "quote \" inside",
                                          "back\\slash",
                                          "semi;colon=equals",
                                          "東京の橋",
                                          "",
                                          "trailing blank "};
  TBridgeSlots saved{};
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    auto& rec = saved[static_cast<std::size_t>(n)];
    rec.EditFlag = 1;
    // The formulas give the slots different values and touch the limits without passing them.
    // Index reaches 255 at n = 5 and is 250 at n = 6, and Port runs from 65526 to 65535 at n = 10.
    rec.Index = static_cast<std::uint8_t>(250 + n % 6);
    rec.COM = "COM" + std::to_string(n + 10);
    rec.Baud = n * 19200;
    rec.Emulate = n % 2 == 0;
    // Slots 5 and 10 get 255, a byte outside the usual modes, which must come back unchanged as
    // well.
    rec.Connect = static_cast<std::uint8_t>(n % 5 == 0 ? 255 : n % 5);
    rec.IP = "192.168.100." + std::to_string(200 + n);
    rec.Port = 65525 + n;
    rec.Name = names[static_cast<std::size_t>(n - 1)];
    rec.Delay = -n;
    rec.TXDelay = n * 1000;
    rec.RXDelay = 2147483647 - n;
    rec.Protocol = n % 2 == 0 ? BridgeProtocol::Rfc2217 : BridgeProtocol::Raw;
    // Data bits run from 5 to 8 and the parity from 1 to 5, so every combination stays inside the
    // formats that a load accepts.
    rec.Line = {static_cast<unsigned>(5 + n % 4), static_cast<Parity>(1 + n % 5)};
    rec.Device = n % 3 == 0 ? PortDevice::Cuse : PortDevice::Pty;
  }

  Save(saved);
  TBridgeSlots loaded{};
  const LoadOutcome outcome = Load(loaded);

  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_THAT(StoreText(), ::testing::Not(HasSubstr("EditFlag")));
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    SCOPED_TRACE("slot " + std::to_string(n));
    TBridgeRec expected = saved[static_cast<std::size_t>(n)];
    // EditFlag was set to 1 in each slot to show that it is not stored; a loaded record has it at
    // 0.
    expected.EditFlag = 0;
    EXPECT_EQ(loaded[static_cast<std::size_t>(n)], expected);
    EXPECT_EQ(LinesStartingWith(StoreText(), std::to_string(n) + "\\").size(), 14U)
        << "the eleven, protocol, line, device";
  }
}

TEST_F(SettingsStore, HubCommandIsATopLevelValueThatBridgeSavesLeaveAlone) {
  const std::string params = "--baud=9600 --route=0:1 \"a, b\" C:\\path\\ @x Zürich";
  EXPECT_EQ(ReadHubCommand(*OpenSettingsStore()), "");
  EXPECT_FALSE(fs::exists(StorePath())) << "reading creates nothing";

  // Each call opens the store anew, so the value must have reached the file for the read further
  // down to find it; WriteHubCommand commits by itself.
  WriteHubCommand(*OpenSettingsStore(), params);
  TBridgeSlots slots{};
  slots[2] = Loaded(9761);
  Save(slots);

  EXPECT_EQ(ReadHubCommand(*OpenSettingsStore()), params);
  // QSettings writes values that have no section under [General].
  EXPECT_TRUE(StoreText().starts_with("[General]\ncommand=")) << StoreText();
}

TEST_F(SettingsStore, AHubCommandOfAnotherKindIsAnError) {
  WriteStore("[General]\ncommand=@ByteArray(--route=0:1)\n");
  EXPECT_EQ(MessageOf([] { ReadHubCommand(*OpenSettingsStore()); }), "Invalid data type for 'command'");
}

// The lost update, step by step and without a race: a writer reads the
// store; another writer's save renames a new store of the same size into
// place within the same millisecond (here: given the same time stamp); the
// first reads again, now under the writers' lock. A reader that QSettings'
// per-process cache served would get the old bridge, and its save would
// put it back over the other writer's change.
TEST_F(SettingsStore, IsReadAfreshWhenReplacedByOneOfTheSameSizeAndTimeStamp) {
  WriteStore("[Bridges]\n1\\COM=COM1\n1\\Port=40001\n");
  const auto first = OpenSettingsStore();
  // Read before the swap, so that both the store object and any cache in the process have had the
  // chance to keep the old value.
  EXPECT_EQ(first->ReadText("Bridges\\1", "Port"), "40001");
  struct stat before {};
  ASSERT_EQ(::stat(StorePath().c_str(), &before), 0);
  const fs::path replacement = StorePath().string() + ".other";
  WriteFile(replacement, "[Bridges]\n1\\COM=COM1\n1\\Port=40002\n");
  // utimensat takes the access time first and the modification time second; both are set to the
  // old file's modification time. The two texts differ in one digit, so size and time stamp match
  // and only the content tells the files apart.
  const std::array<timespec, 2> times = {before.st_mtim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times.data(), 0), 0);
  fs::rename(replacement, StorePath());

  EXPECT_EQ(OpenSettingsStore()->ReadText("Bridges\\1", "Port"), "40002") << "the old store was served";
  // The value read earlier does not change under an open store. A writer that needs the current
  // state must open the store again.
  EXPECT_EQ(first->ReadText("Bridges\\1", "Port"), "40001") << "an open store keeps what it read";
}

// The store is read through a private copy in the temp folder: a temp
// folder that is not there is named, with the reason, and nothing is read.
TEST_F(SettingsStore, ATempFolderThatCannotHoldTheCopyIsNamed) {
  WriteStore("[Bridges]\n1\\COM=COM1\n1\\Port=40001\n");
  const fs::path missing = ConfigHome() / "no temp";
  ::setenv("TMPDIR", missing.c_str(), 1);
  // MessageOf catches the UserError, so the line that takes TMPDIR away again is reached and later
  // tests get their usual temp folder.
  const std::string message = MessageOf([] { OpenSettingsStore(); });
  ::unsetenv("TMPDIR");
  EXPECT_EQ(message, "cannot open the bridge store \"" + StorePath().string() +
                         "\": cannot make a working copy: cannot create a folder in " + missing.string() +
                         ": No such file or directory");
}

// A folder that someone made open to others must not open the store to them.
TEST_F(SettingsStore, IsCreatedForItsUserAloneInAnOpenFolder) {
  fs::create_directories(StorePath().parent_path());
  fs::permissions(StorePath().parent_path(), fs::perms(0755));
  WriteHubCommand(*OpenSettingsStore(), "--route=0:1");
  struct stat info {};
  ASSERT_EQ(::stat(StorePath().c_str(), &info), 0);
  // The mask keeps the special bits along with the permission bits, so the mode must be exactly
  // read and write for the owner.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
}

TEST_F(SettingsStore, ThePlaceFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(SettingsStorePath(), StorePath().string());
  // With the variable set, its folder is used directly; without it the same path is built below
  // .config in HOME.
  ASSERT_EQ(unsetenv("XDG_CONFIG_HOME"), 0);
  EXPECT_EQ(SettingsStorePath(), (fs::path(std::getenv("HOME")) / ".config/Halvern/Brisko Manager.conf").string());
}

std::string NotASettingsFile(const StoreFixture& f) {
  return "cannot open the bridge store \"" + f.StorePath().string() +
         "\": it is not a valid settings file; correct it or move it away";
}

// A store whose place cannot hold it is reported at the first open, and
// neither a load nor a save ever writes over what stands there.
TEST(SettingsStorePlace, ThatCannotHoldTheStoreIsAClearErrorAndNothingIsOverwritten) {
  // `spoil` damages the place and returns the file that must survive, and `message` builds the
  // expected text afterwards, since the paths differ from fixture to fixture.
  struct Case {
    const char* name;
    std::function<fs::path(const StoreFixture&)> spoil;  // returns what must stay as it is
    std::function<std::string(const StoreFixture&)> message;
  };
  const std::vector<Case> cases = {
      {"a folder where the file should be",
       [](const StoreFixture& f) {
         // WriteFile creates parent folders, so this turns the store's own path into a folder with
         // one file inside.
         WriteFile(f.StorePath() / "keep", "mine");
         return f.StorePath() / "keep";
       },
       [](const StoreFixture& f) {
         return "cannot open the bridge store \"" + f.StorePath().string() +
                "\": a folder stands in its place; move the folder away";
       }},
      {"a file where the organisation folder should be",
       [](const StoreFixture& f) {
         WriteFile(f.StorePath().parent_path(), "mine");
         return f.StorePath().parent_path();
       },
       [](const StoreFixture& f) {
         return "cannot open the bridge store \"" + f.StorePath().string() +
                "\": " + f.StorePath().parent_path().string() + " is a file, not a folder; move it away";
       }},
      {"a file where XDG_CONFIG_HOME should be",
       [](const StoreFixture& f) {
         // The folder has to go first, as a file cannot be written under the name of an existing
         // folder.
         fs::remove_all(f.ConfigHome());
         WriteFile(f.ConfigHome(), "mine");
         return f.ConfigHome();
       },
       [](const StoreFixture& f) {
         return "cannot open the bridge store \"" + f.StorePath().string() + "\": " + f.ConfigHome().string() +
                " is a file, not a folder; move it away";
       }},
      {"a section header that is not closed",
       [](const StoreFixture& f) {
         f.WriteStore("[Bridges\n4\\Port=9761\n");
         return f.StorePath();
       },
       NotASettingsFile},
      {"a line in a section that is no value",
       [](const StoreFixture& f) {
         f.WriteStore("[Bridges]\n4\\Port=9761\nPort 9762\n");
         return f.StorePath();
       },
       NotASettingsFile},
      {"a line before the first section that is no value",
       [](const StoreFixture& f) {
         f.WriteStore("these are not settings\n[Bridges]\n4\\Port=9761\n");
         return f.StorePath();
       },
       NotASettingsFile},
      {"a section that no load reads, with a line that is no value",
       [](const StoreFixture& f) {
         // The whole file is checked on opening, not just the sections a load uses: a save
         // rewrites the file, and a line that could not be parsed would be lost.
         f.WriteStore("[Bridges]\n4\\Port=9761\n[Notes]\nno value here\n");
         return f.StorePath();
       },
       NotASettingsFile},
      {"bytes of no text at all",
       [](const StoreFixture& f) {
         // The length of 16 is given because the bytes include a zero, where a view made from a
         // plain C string would end.
         f.WriteStore(std::string_view("\177ELF\x02\x01\x00\xff\xfe\n\x89PNG\r\n", 16));
         return f.StorePath();
       },
       NotASettingsFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a place of its own, so damage done by one cannot reach the next.
    const StoreFixture fixture;
    const fs::path kept = c.spoil(fixture);
    const std::string keptText = ReadFile(kept);

    TBridgeSlots slots{};
    EXPECT_EQ(MessageOf([&] {
                const LoadOutcome outcome = fixture.Load(slots);
                // A load can fail by throwing when the store is opened or by returning an error in
                // its outcome. Raising the second as a UserError lets one comparison cover both.
                if (outcome.error) throw UserError(*outcome.error);
              }),
              c.message(fixture));
    slots[1] = Loaded(9761);
    // Saves and the hub command open the store first and must fail there with the same message,
    // before anything is written. The comparison at the end of the loop confirms that the file
    // kept its bytes.
    EXPECT_EQ(MessageOf([&] { fixture.Save(slots); }), c.message(fixture));
    EXPECT_EQ(MessageOf([] { WriteHubCommand(*OpenSettingsStore(), "--route=0:1"); }), c.message(fixture));

    EXPECT_EQ(ReadFile(kept), keptText);
  }
}

// Forwards to the real store, but takes the file's place away just before
// the commit, the way a full disk or a vanished folder would fail it.
class PlaceLostBeforeCommit final : public StoreBackend {
 public:
  // Takes over the real store, which must already be open: opening refuses a folder in the file's
  // place, so the damage can only be done afterwards.
  PlaceLostBeforeCommit(std::unique_ptr<StoreBackend> inner, fs::path place)
      : inner_(std::move(inner)), place_(std::move(place)) {}
  std::optional<std::string> ReadText(std::string_view section, std::string_view name) override {
    return inner_->ReadText(section, name);
  }
  void WriteText(std::string_view section, std::string_view name, std::string_view text) override {
    inner_->WriteText(section, name, text);
  }
  void EraseSection(std::string_view section) override { inner_->EraseSection(section); }
  void Commit() override {
    // A file cannot be renamed over a folder, so the inner commit is sure to fail, and it does so
    // whatever rights the user running the tests has. Reads and writes before this point reach the
    // real store unhindered.
    fs::remove_all(place_);
    fs::create_directory(place_);
    inner_->Commit();
  }

 private:
  std::unique_ptr<StoreBackend> inner_;
  fs::path place_;
};

// Writes are only gathered until the commit, so the failure surfaces there, yet the message has to
// name a value. For a saved bridge that is Index; for an erased section it is Port, the one value
// that section held.
TEST(SettingsStoreCommit, ThatFailsIsReportedWithTheFirstValueItFailedToStore) {
  struct Case {
    const char* name;
    const char* ini;
    std::function<void(StoreBackend&)> write;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a save that writes a bridge", "",
       [](StoreBackend& store) {
         TBridgeSlots slots{};
         slots[3] = Loaded(9761);
         // The commit is made inside SaveBridges, so the wrapper's Commit runs without the case
         // calling it.
         SaveBridges(store, slots, {});
       },
       "Failed to set data for 'Index'"},
      {"a save that only erases a section", "[Bridges]\n3\\Port=9761\n",
       [](StoreBackend& store) { SaveBridges(store, TBridgeSlots{}, {}); }, "Failed to set data for 'Port'"},
      {"the hub command", "", [](StoreBackend& store) { WriteHubCommand(store, "--route=0:1"); },
       "Failed to set data for 'command'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoreFixture fixture;
    fixture.WriteStore(c.ini);
    // Opened after the INI text is written, so that the erase case finds section 3 in the store it
    // read.
    PlaceLostBeforeCommit store(OpenSettingsStore(), fixture.StorePath());

    EXPECT_EQ(MessageOf([&] { c.write(store); }), std::string(c.message) + ": cannot replace " +
                                                      fixture.StorePath().string() + ": it is a folder; remove it")
        << "the value first, then why";
    // The folder is still there after the failed commit: the store reports what stands in its way
    // and does not remove it.
    EXPECT_TRUE(fs::is_directory(fixture.StorePath()));
  }
}

}  // namespace
}  // namespace brisko
