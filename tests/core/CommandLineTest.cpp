// The splitter is the only place where a command text becomes arguments; it
// must give every tool the vector a Windows program would read from the text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace brisko {
namespace {

using Args = std::vector<std::string>;

// The first expected argument is the program's path, which the splitter returns along with the
// rest.
struct SplitCase {
  const char* name;
  std::string text;
  Args expected;
};

// The worked example's hub text as the manager composes it: COM3 (slot 2,
// connects always) in row 0, COM5 (slot 1, connects on DSR after 500 ms) in row 1.
const std::string kWorkedExampleParams =
    " --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=0,2:pinmap"
    " --bi-route=0:1 --use-driver=serial --ito=10 --baud=9600 \\\\.\\CNCA2 --use-driver=tcp 10.1.1.21:9761"
    " --create-filter=pin2con,pc1:\"--connect=dsr --delay-disconnect=500\" --add-filters=2:pc1"
    " --bi-route=2:3 --use-driver=serial --ito=20 --baud=19200 \\\\.\\CNCA1 --use-driver=tcp 10.1.1.20:9761";

// Most words pass through unchanged. The one to watch is the pin2con filter: its quotes start
// inside the word and vanish, while the blank between them stays, so the two options remain a
// single argument. The backslashes of the port names are not followed by a quote and are kept as
// they are.
const Args kWorkedExampleArgs = {
    "/opt/brisko stage/driver/brisko-hub",
    "--reconnect=10000",
    "--no-default-fc-route=All:All",
    "--create-filter=pinmap:--dtr=connect",
    "--add-filters=0,2:pinmap",
    "--bi-route=0:1",
    "--use-driver=serial",
    "--ito=10",
    "--baud=9600",
    "\\\\.\\CNCA2",
    "--use-driver=tcp",
    "10.1.1.21:9761",
    "--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500",
    "--add-filters=2:pc1",
    "--bi-route=2:3",
    "--use-driver=serial",
    "--ito=20",
    "--baud=19200",
    "\\\\.\\CNCA1",
    "--use-driver=tcp",
    "10.1.1.20:9761",
};

// Backslashes count only before a quote: there each pair gives one, and an odd one left over makes
// the quote literal, so a\\\"b reads as a\"b. The program's path follows its own rule: in
// "C:\tools\" the last backslash is kept and the quote still closes. The two long rows differ by
// one blank, since kWorkedExampleParams already begins with one, and must give the same arguments.
// The table is built at start-up from the two constants above, so it has to stay below them.
const SplitCase kSplitCases[] = {
    {"ToolPathWithBlanks",
     R"("/tmp/brisko stage x/driver/brisko-pairs" install 3 -)",
     {"/tmp/brisko stage x/driver/brisko-pairs", "install", "3", "-"}},
    {"BlanksAndTabsSeparate", "\"/t\"  a\t\tb  ", {"/t", "a", "b"}},
    {"EmptyQuotedArgument", R"("/t" "" x)", {"/t", "", "x"}},
    {"QuotedArgumentKeepsBlanks", R"("/t" "a  b" c)", {"/t", "a  b", "c"}},
    {"QuotesGroupInsideAWord", R"("/t" ab"c d"e)", {"/t", "abc de"}},
    {"BackslashQuoteIsLiteralQuote", R"("/t" a\"b)", {"/t", "a\"b"}},
    {"TwoBackslashesBeforeQuoteGiveOne", R"("/t" "a\\" b)", {"/t", "a\\", "b"}},
    {"ThreeBackslashesBeforeQuoteGiveOneAndAQuote", R"("/t" a\\\"b)", {"/t", "a\\\"b"}},
    {"BackslashesNotBeforeQuoteAreLiteral", R"("/t" \\.\CNCA2 a\\b\)", {"/t", "\\\\.\\CNCA2", "a\\\\b\\"}},
    {"DoubledQuoteInsideQuotesIsOneQuote", R"("/t" "a""b" c)", {"/t", "a\"b", "c"}},
    {"UnclosedQuoteRunsToTheEnd", R"("/t" "a b)", {"/t", "a b"}},
    {"ProgramPathKeepsItsBackslashes", R"("C:\tools\" x)", {"C:\\tools\\", "x"}},
    {"UnquotedProgramPath", "/t a", {"/t", "a"}},
    {"OnlyBlanksGiveNothing", " \t ", {}},
    {"EmptyTextGivesNothing", "", {}},
    {"LauncherCommandOfOneBlank", "\"/t\"  ", {"/t"}},
    {"HubWorkedExampleFromTheManager", "\"/opt/brisko stage/driver/brisko-hub\"" + kWorkedExampleParams,
     kWorkedExampleArgs},
    {"HubWorkedExampleFromTheLauncher", "\"/opt/brisko stage/driver/brisko-hub\" " + kWorkedExampleParams,
     kWorkedExampleArgs},
};

void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArgumentsAWindowsProgramWouldRead) {
  // The order and number of arguments must match too. The raw text is printed on failure, because
  // the row's name does not show its quotes and backslashes.
  EXPECT_THAT(SplitCommandLine(GetParam().text), testing::ElementsAreArray(GetParam().expected)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Rules, SplitCommandLineTest, testing::ValuesIn(kSplitCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko
