/*
 * Checks the order CompareAnsi gives to port names: first on single pairs, in both directions,
 * then by sorting a list with it. Names compare as text, not by number, and letter case counts
 * only when the texts are otherwise the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ListOrder.h"

namespace brisko {
namespace {

// Reduces a result to -1, 0 or 1, so the tests rely on its sign and not on its size.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(CompareAnsi, OrdersPortNamesAsTheSystemComparisonDoes) {
  const struct {
    const char* about;
    const char* a;
    const char* b;
    int order;  // -1: a first, 0: same, 1: b first
  } cases[] = {
      {"same name", "COM3", "COM3", 0},
      {"two digits before one: plain text order", "COM10", "COM2", -1},
      {"one digit after two", "COM2", "COM10", 1},
      {"prefix first", "COM1", "COM10", -1},
      {"empty before anything", "", "COM1", -1},
      {"both empty", "", "", 0},
      {"letters first without regard to case", "com10", "COM2", -1},
      {"upper case later letter after lower case earlier letter", "COMB", "coma", 1},
      {"case only decides a tie: lower first", "com3", "COM3", -1},
      {"case tie, upper after lower", "COM3", "com3", 1},
      {"first case difference decides", "Com3", "cOM3", 1},
      {"longer text wins over an earlier case difference", "com3", "COM30", -1},
      {"digits before letters", "COM1", "COMA", -1},
      {"blank before digits", "COM 1", "COM1", -1},
      {"bytes above ASCII after letters", "COM\xc3\xa9", "COMz", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    EXPECT_EQ(Sign(CompareAnsi(c.a, c.b)), c.order);
    // Swapping the arguments must flip the sign; a sort whose comparison breaks this has no
    // defined result.
    EXPECT_EQ(Sign(CompareAnsi(c.b, c.a)), -c.order) << "not antisymmetric";
  }
}

TEST(CompareAnsi, SortsAListOfCaptionsIntoTheListsOrder) {
  std::vector<std::string> captions = {"COM3", "COM20", "com10", "COM2", "COM1", "COM10"};
  std::stable_sort(captions.begin(), captions.end(),
                   [](const std::string& a, const std::string& b) { return CompareAnsi(a, b) < 0; });
  // COM20 stands between COM2 and COM3 because the digits compare as text, and com10 precedes
  // COM10 by the case rule alone.
  EXPECT_EQ(captions, (std::vector<std::string>{"COM1", "com10", "COM10", "COM2", "COM20", "COM3"}));
}

}  // namespace
}  // namespace brisko
