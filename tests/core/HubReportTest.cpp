// The hub's report to its starter: what the hub writes, the starter reads
// back whole, whatever the reasons and paths hold; and texts that are not
// one whole report are refused with the line that is wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "HubReport.h"

namespace brisko {
namespace {

using namespace std::string_literals;

// Leaves `refusal` at its default, since a ready report has no line to carry a reason.
HubReport Ready(pid_t pid, std::vector<PublishedBridge> published, std::vector<LeftOutBridge> leftOut = {}) {
  HubReport report;
  report.ready = true;
  report.pid = pid;
  report.published = std::move(published);
  report.leftOut = std::move(leftOut);
  return report;
}

// Takes no published bridges because the format forbids them here: an "up" line after "refused" is
// an error. Bridges left out may go with either kind of report.
HubReport Refused(std::string reason, std::vector<LeftOutBridge> leftOut = {}) {
  HubReport report;
  report.refusal = std::move(reason);
  report.leftOut = std::move(leftOut);
  return report;
}

// `name` becomes part of the test's name, so it must be unique and free of blanks and punctuation.
struct RoundTripCase {
  const char* name;
  HubReport report;
};

// GoogleTest finds this through the argument's namespace and uses it in its output; without it, a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const RoundTripCase& row, std::ostream* out) { *out << row.name; }

// Reasons and paths may hold the very characters that separate lines and fields. Unescaped, the
// reason beginning "why\nend" would close the report early and pass the rest off as more lines. A
// backslash followed by n must also come back as two characters, not as a line feed. The nul case
// needs the s suffix, or the text would stop at the nul, and the quoted COM1 is split from \x9C
// because its C would be read as another hex digit.
const std::vector<RoundTripCase> kRoundTrips = {
    {"ReadyWithEveryBridge", Ready(4242, {{1, "COM1", "/run/user/1000/brisko/COM1"}, {10, "COM10", "/p/COM10"}})},
    {"ReadyWithABridgeLeftOut",
     Ready(7, {{1, "COM1", "/p/COM1"}}, {{2, "COM2", "server port 0 is outside 1 to 65535"}})},
    {"UnknownPairHasNoPortName", Ready(7, {{1, "COM1", "/p/COM1"}}, {{3, "", "no such port pair"}})},
    {"RefusedWithoutBridges", Refused("argument 12 '--bogus': unknown option --bogus")},
    {"RefusedWithTheBridgesLeftOut",
     Refused("no bridge could be set up", {{1, "COM1", "pair 1 is taken by another hub"}, {2, "", "no such pair"}})},
    {"LineBreaksInAReason", Refused("cannot read /x/pairs: line 3\nline 4\r\n")},
    {"AReasonThatLooksLikeReportLines", Refused("why\nend\nready\t1\nup\t1\tCOM1\t/tmp/evil\n")},
    {"TabsAndBackslashesInAPath", Ready(9, {{1, "COM1", "/tmp/a\tb\\c\\\\d/ports dir/COM1"}})},
    {"EscapesWrittenOutInAReason", Refused(R"(literally \n and \t and \\)")},
    {"ReasonEndingInABackslash", Refused("C:\\")},
    {"EmptyReason", Refused("")},
    {"NonAsciiText", Refused("Gerät \xE2\x80\x9C"
                             "COM1\xE2\x80\x9D nicht gefunden")},
    {"ControlCharactersOtherThanLineBreaks", Refused("bell\a, nul\0, escape\x1B[0m"s)},
};

class HubReportRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Writes the report, reads it back and compares the two whole. The closing check wants "end" on a
// line of its own, since that is how the reader knows nothing was cut off.
TEST_P(HubReportRoundTrip, ReadsBackWhatWasWritten) {
  const std::string text = FormatHubReport(GetParam().report);
  EXPECT_EQ(ParseHubReport(text), GetParam().report) << text;
  EXPECT_TRUE(text.ends_with("\nend\n")) << text;
}

INSTANTIATE_TEST_SUITE_P(Reports, HubReportRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

// Fixes the exact text, because a round trip would still pass if writer and reader changed
// together. The tab and line feed inside the reason come out as backslash pairs, so a real tab is
// always a field separator and a real line feed always ends a line.
TEST(HubReportFormat, IsTheDocumentedLines) {
  EXPECT_EQ(FormatHubReport(Ready(4242, {{1, "COM1", "/p/COM1"}}, {{2, "COM2", "a\tb\nc"}})),
            "ready\t4242\n"
            "up\t1\tCOM1\t/p/COM1\n"
            "out\t2\tCOM2\ta\\tb\\nc\n"
            "end\n");
  EXPECT_EQ(FormatHubReport(Refused("no bridge")), "refused\tno bridge\nend\n");
}

// `error` is the complete message, line number included.
struct MalformedCase {
  const char* name;
  std::string text;
  std::string error;
};

void PrintTo(const MalformedCase& row, std::ostream* out) { *out << row.name; }

const std::vector<MalformedCase> kMalformed = {
    {"Nothing", "", "line 1: the report ends early"},
    {"CutAfterTheFirstLine", "ready\t12\n", "line 2: the report ends early"},
    {"CutInTheLastLine", "ready\t12\nen", "line 2: the line has no end"},
    {"EndWithoutItsLineFeed", "ready\t12\nend", "line 2: the line has no end"},
    {"PidZero", "ready\t0\nend\n", "line 1: the process id is not a number above 0"},
    {"NegativePid", "ready\t-5\nend\n", "line 1: the process id is not a number above 0"},
    {"PidWithLetters", "ready\t12x\nend\n", "line 1: the process id is not a number above 0"},
    {"PidWithABlank", "ready\t 12\nend\n", "line 1: the process id is not a number above 0"},
    {"ReadyWithoutPid", "ready\nend\n", R"(line 1: "ready" needs 1 fields)"},
    {"SomethingElseFirst", "hello\nend\n", R"(line 1: a report begins with "ready" or "refused")"},
    {"BlankLineFirst", "\nready\t1\nend\n", R"(line 1: a report begins with "ready" or "refused")"},
    {"PublishedAfterARefusal", "refused\twhy\nup\t1\tCOM1\t/p\nend\n", R"(line 2: "up" after "refused")"},
    {"UnknownLine", "ready\t1\ndown\t1\tCOM1\t/p\nend\n", "line 2: unknown kind of line"},
    {"UpWithoutItsPath", "ready\t1\nup\t1\tCOM1\nend\n", R"(line 2: "up" needs 3 fields)"},
    {"OutWithAFieldTooMany", "ready\t1\nout\t1\tCOM1\twhy\textra\nend\n", R"(line 2: "out" needs 3 fields)"},
    {"PairNotANumber", "ready\t1\nout\tx\tCOM1\twhy\nend\n", "line 2: the pair is not a number above 0"},
    {"PairZero", "ready\t1\nup\t0\tCOM1\t/p\nend\n", "line 2: the pair is not a number above 0"},
    {"UnknownEscape", "refused\tbad \\q\nend\n", "line 1: a field holds an unknown escape"},
    {"LoneBackslashAtTheEnd", "refused\ttrailing \\\nend\n", "line 1: a field holds an unknown escape"},
    {"EndWithAField", "refused\twhy\nend\tnow\n", R"(line 2: "end" has no fields)"},
    {"ControlCharactersInAnUnknownLine", "ready\t1\n\x1B[2J\r\nend\n", "line 2: unknown kind of line"},
    {"TextAfterTheEnd", "refused\twhy\nend\nready\t1\nend\n", "line 2: text after the end of the report"},
};

class HubReportMalformed : public testing::TestWithParam<MalformedCase> {};

// Passes only if a HubReportError is thrown with exactly this message; a text that parses, or
// another exception type, fails the case.
TEST_P(HubReportMalformed, IsRefusedWithTheLineThatIsWrong) {
  EXPECT_THAT([this] { ParseHubReport(GetParam().text); },
              testing::ThrowsMessage<HubReportError>(testing::StrEq(GetParam().error)));
}

INSTANTIATE_TEST_SUITE_P(Texts, HubReportMalformed, testing::ValuesIn(kMalformed),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko
