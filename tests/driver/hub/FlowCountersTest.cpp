// A direction's counters as the hub tells them: each reason's count reaches
// its own member of the status document's counts, and the log names each
// reason in its words.

#include <gtest/gtest.h>

#include <string>

#include "FlowCounters.h"

namespace brisko::hub {
namespace {

TEST(FlowCounters, EachReasonsCountReachesItsOwnMemberOfTheDocument) {
  for (const DropReasonName& name : kDropReasonNames) {
    SCOPED_TRACE(name.key);
    FlowCounters counters;
    // The reason's value is the index into `dropped`; at() throws if a reason lies outside the
    // array.
    counters.dropped.at(static_cast<std::size_t>(name.reason)) = 5;
    DropCounts expected;
    expected.*name.count = 5;
    // Compares all the counts at once, so a 5 that landed in a wrong member, or in a second one as
    // well, fails too.
    EXPECT_EQ(DropCountsOf(counters), expected);
  }
}

TEST(FlowCounters, TheLogNamesEachReasonInItsWords) {
  struct Case {
    DropReason reason;
    const char* text;
  };
  const std::vector<Case> cases = {
      {DropReason::NoProgram, "10 taken, 7 delivered, 0 held, 3 dropped (3 with no program)"},
      {DropReason::NoConnection, "10 taken, 7 delivered, 0 held, 3 dropped (3 with no connection)"},
      {DropReason::ConnectFailed, "10 taken, 7 delivered, 0 held, 3 dropped (3 as the connect failed)"},
      {DropReason::NoHub, "10 taken, 7 delivered, 0 held, 3 dropped (3 with no hub)"},
      {DropReason::LinkLost, "10 taken, 7 delivered, 0 held, 3 dropped (3 as the link was lost)"},
  };
  // A reason added to the table of reasons but not to these cases stops the test here.
  ASSERT_EQ(cases.size(), kDropReasonCount) << "a reason without its log line here";
  for (const Case& c : cases) {
    // The numbers add up as in a real flow: 10 taken = 7 delivered + 0 held + 3 dropped.
    FlowCounters counters{10, 7, {}};
    counters.dropped.at(static_cast<std::size_t>(c.reason)) = 3;
    EXPECT_EQ(FlowText(counters, 0), c.text);
  }
}

TEST(FlowCounters, TheLogListsSeveralReasonsInTheTablesOrderAndNoneWhenNothingWasDropped) {
  FlowCounters counters{20, 12, {}};
  // Set in the opposite order to the expected text, so the order must come from the table. The 3
  // dropped is the sum 1 + 2, and 20 = 12 + 5 + 3.
  counters.dropped.at(static_cast<std::size_t>(DropReason::LinkLost)) = 1;
  counters.dropped.at(static_cast<std::size_t>(DropReason::NoProgram)) = 2;
  EXPECT_EQ(FlowText(counters, 5),
            "20 taken, 12 delivered, 5 held, 3 dropped (2 with no program, 1 as the link was lost)");
  // With no drops the bracketed list is left out altogether.
  EXPECT_EQ(FlowText(FlowCounters{4, 4, {}}, 0), "4 taken, 4 delivered, 0 held, 0 dropped");
}

}  // namespace
}  // namespace brisko::hub
