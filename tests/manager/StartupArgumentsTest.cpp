/*
 * Checks the two functions that read the program's arguments, each with a table of cases.
 * HasDebugSwitch looks for one word behind a dash or slash, while FindEarlyRequest returns the
 * first help or version request it meets. Both take plain argument lists, so no window or staged
 * install is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StartupArguments.h"

namespace {

// The look-alike case splits its literal because a hex escape takes in every hex digit that
// follows it, and the b of "bug" is one.
TEST(HasDebugSwitch, TakesOnlyADashOrSlashBeforeTheWordInAnyCase) {
  const struct {
    const char* about;
    std::vector<std::string> arguments;
    bool debug;
  } cases[] = {
      {"no arguments", {}, false},
      {"dash, lower case", {"-mdebug"}, true},
      {"slash, upper case", {"/MDEBUG"}, true},
      {"mixed case", {"-MDebug"}, true},
      {"slash, mixed case", {"/mDeBuG"}, true},
      {"among other arguments", {"COM3", "-x", "/mdebug", "9600"}, true},
      {"the word alone", {"mdebug"}, false},
      {"doubled dash", {"--mdebug"}, false},
      {"a character after the word", {"-mdebugx"}, false},
      {"a blank after the word", {"-mdebug "}, false},
      {"switch character alone", {"-"}, false},
      {"backslash is no switch character", {"\\mdebug"}, false},
      {"part of the word", {"-mdebu"}, false},
      {"empty argument", {""}, false},
      {"non-ASCII look-alike",
       {"-md\xc4\x95"
        "bug"},
       false},
  };
  for (const auto& c : cases) {
    // Every case fails at the same line, so the trace names the one that did.
    SCOPED_TRACE(c.about);
    EXPECT_EQ(HasDebugSwitch(c.arguments), c.debug);
  }
}

// Unlike the debug switch, these need two dashes and lower case: -help and --HELP both give None.
TEST(FindEarlyRequest, AnswersHelpAndVersionWhereverTheyStand) {
  const struct {
    const char* about;
    std::vector<std::string_view> arguments;
    EarlyRequest request;
  } cases[] = {
      {"nothing", {}, EarlyRequest::None},
      {"debug switch only", {"-mdebug"}, EarlyRequest::None},
      {"help", {"--help"}, EarlyRequest::Help},
      {"version", {"--version"}, EarlyRequest::Version},
      {"after another argument", {"-mdebug", "--version"}, EarlyRequest::Version},
      {"the first one counts", {"--version", "--help"}, EarlyRequest::Version},
      {"single dash is not help", {"-help"}, EarlyRequest::None},
      {"case counts", {"--HELP"}, EarlyRequest::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    EXPECT_EQ(FindEarlyRequest(c.arguments), c.request);
  }
}

}  // namespace
