// The benchmark's table: the limit's column and ratios, the loaded twins of
// the rows, and the targets at the limit computed from the medians.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LimitTargets.h"
#include "Report.h"

namespace brisko::bench {
namespace {

using ::testing::StartsWith;

// The report prints a header line and a line below it before the rows, so lines[2] is the first
// row and a report with one row gives three lines.
std::vector<std::string> Lines(const Report& report) {
  std::stringstream out;
  report.Print(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Puts one figure per side into the same row. A single figure is its own median, so the table
// shows the numbers as passed and n stays 1.
void RecordSides(Report& report, const std::string& section, const std::string& name, Target target, double ours,
                 double reference, double limit) {
  report.Record(section, name, "ms", target, Side::Ours, ours);
  report.Record(section, name, "ms", target, Side::Reference, reference);
  report.Record(section, name, "ms", target, Side::Limit, limit);
}

TEST(ReportTest, ShowsTheLimitAndTheRatioToItBesideTheReference) {
  Report report;
  RecordSides(report, "1 bridge", "CPU", Target::RatioAtMost(1.1, Side::Limit), 3, 6, 2);
  const auto lines = Lines(report);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0],
            "| Section | Metric | Unit | ours | ref | ref A/A | limit | ours/ref | A/A ratio | ours/limit | n | Target "
            "| Holds |");
  // 3 is 0.5× socat's but 1.5× the limit's: judged against the limit, it misses.
  EXPECT_EQ(lines[2],
            "| 1 bridge | CPU | ms | 3.00 | 6.00 | — | 2.00 | 0.500× | — | 1.50× | 1 | ≤ 1.10× limit | **NO** |");
}

TEST(ReportTest, PrintsEachLoadedFigureRightBelowItsQuietTwin) {
  Report report;
  report.Record("1 bridge", "CPU", "ms", Target::RatioAtMost(1.0), Side::Ours, 1);
  report.Record("1 bridge", "switches", "1", Target::None(), Side::Ours, 5);
  report.SetLoad(Load::Loaded);
  report.Record("1 bridge", "switches", "1", Target::None(), Side::Ours, 7);
  report.Record("1 bridge", "CPU", "ms", Target::RatioAtMost(1.0), Side::Ours, 2);
  report.Record("floor", "rate", "MiB/s", Target::None(), Side::Reference, 9);
  report.SetLoad(Load::Quiet);
  // The quiet CPU row now holds 1 and 3, whose median prints as 2.00. The loaded 2 belongs to a
  // series of its own and prints in the twin row below.
  report.Record("1 bridge", "CPU", "ms", Target::RatioAtMost(1.0), Side::Ours, 3);
  const auto lines = Lines(report);
  // Two heading lines and five rows: CPU and switches with a loaded twin each, and the floor's
  // rate, which has no quiet row.
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_THAT(lines[2], StartsWith("| 1 bridge | CPU | ms | 2.00 | — |"));
  EXPECT_THAT(lines[3], StartsWith("| 1 bridge · loaded | CPU | ms | 2.00 | — |"));
  EXPECT_THAT(lines[4], StartsWith("| 1 bridge | switches | 1 | 5.00 |"));
  EXPECT_THAT(lines[5], StartsWith("| 1 bridge · loaded | switches | 1 | 7.00 |"));
  // A figure taken only under load stands where it first came.
  EXPECT_THAT(lines[6], StartsWith("| floor · loaded | rate | MiB/s | — | 9.00 |"));
}

TEST(ReportTest, LimitTargetsTakeEachSidesLoadedOverQuietMedian) {
  Report report;
  RecordSides(report, "1 bridge", "COM→TCP CPU per MiB", Target::None(), 4, 5, 2);
  report.SetLoad(Load::Loaded);
  // The hub's cost doubles, the limit's grows by half: the hub degrades faster.
  RecordSides(report, "1 bridge", "COM→TCP CPU per MiB", Target::None(), 8, 5, 3);
  report.SetLoad(Load::Quiet);
  // Reads the medians recorded so far, so it has to come after both the quiet and the loaded
  // figures.
  AddLimitTargets(report);
  // Loaded over quiet for each side: 8 ÷ 4 = 2.0 for ours, 5 ÷ 5 = 1.0 for the reference and 3 ÷ 2
  // = 1.5 for the limit.
  EXPECT_EQ(report.MedianOf(kLimitSection, "1 bridge: COM→TCP CPU per MiB, loaded ÷ quiet", Side::Ours), 2.0);
  EXPECT_EQ(report.MedianOf(kLimitSection, "1 bridge: COM→TCP CPU per MiB, loaded ÷ quiet", Side::Reference), 1.0);
  EXPECT_EQ(report.MedianOf(kLimitSection, "1 bridge: COM→TCP CPU per MiB, loaded ÷ quiet", Side::Limit), 1.5);
  const auto lines = Lines(report);
  ASSERT_EQ(lines.size(), 5U) << "only the row whose figures were taken";
  // Ours against the limit is 2.0 ÷ 1.5 = 1.33, above the 1.00 allowed, so the row says NO. On
  // failure the line itself is printed.
  EXPECT_NE(lines[4].find("| 1.33× | 1 | ≤ 1.00× limit | **NO** |"), std::string::npos) << lines[4];
}

}  // namespace
}  // namespace brisko::bench
