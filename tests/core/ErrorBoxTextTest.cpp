// The error boxes' closing full stop, from a table of texts and what the box shows.

#include <gtest/gtest.h>

#include <vector>

#include "ErrorBoxText.h"

namespace brisko {
namespace {

TEST(WithClosingFullStop, AddsAStopAfterCharactersThatSortAfterIt) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Invalid data type for 'Port'", "Invalid data type for 'Port'"},  // an apostrophe comes before the stop
      {"Already stopped.", "Already stopped."},
      {"Done!", "Done!"},
      {"Ends in a blank ", "Ends in a blank "},
      {"Ends in a slash/", "Ends in a slash/."},
      {"Größe", "Größe."},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithClosingFullStop(c.text), c.shown);
  }
}

}  // namespace
}  // namespace brisko
