#pragma once
// Changes while the bridges run: "brisko add|edit|remove --live" and
// "brisko apply".
//
// A live change is the same flow as while the bridges are stopped (the
// port-pair tool first, then the table and the store); once it is done and
// the bridges run, the bridges as now stored are applied to the running
// hub, which keeps every bridge that did not change as it runs. Only a
// change that the hub confirms stores the new command.

#include <functional>

#include "CliSession.h"

namespace brisko::cli {

// Runs `change`, a flow of `session`'s, and tells its outcome. With `live`,
// the flow goes through while the bridges run, and once it is done the
// stored bridges are applied to the running hub: the outcome of each on
// stderr, the status of the first that did not succeed.
CliExit RunChange(CliSession& session, bool live, const std::function<FlowOutcome()>& change);

// "brisko apply": the stored bridges to the running hub.
CliExit ApplyStored(const CliStreams& streams, bool debug);

}  // namespace brisko::cli
