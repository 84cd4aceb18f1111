/*
 * Runs a change flow and, for a live change, a second flow that applies the stored bridges to the
 * hub. Each outcome is reported as soon as its flow ends.
 */
#include "LiveChange.h"

namespace brisko::cli {

namespace {

// After a live change whose bridges the hub did not take.
constexpr const char* kChangeStored =
    "the change is stored, but not yet in the running bridges: \"brisko apply\" tries again";

}  // namespace

CliExit RunChange(CliSession& session, bool live, const std::function<FlowOutcome()>& change) {
  if (!live) return session.Finish(change());
  // Must be set before the change runs, since the flow is to go through while the bridges run.
  session.flows.Live = true;
  const FlowOutcome changed = change();
  const CliExit exit = session.Finish(changed);
  // With the bridges stopped there is nothing to apply to, so the stored change is the whole
  // result.
  if (exit != CliExit::Done || !session.flows.Running()) return exit;
  const FlowOutcome applied = session.flows.Apply();
  const CliExit applyExit = session.Finish(applied);
  if (applied.status == FlowStatus::HubNotChanged) WriteMessage(session.streams.err, kChangeStored);
  return applyExit;
}

CliExit ApplyStored(const CliStreams& streams, bool debug) {
  CliSession session(streams, debug);
  if (const CliExit loaded = session.Load(); loaded != CliExit::Done) return loaded;
  return session.Finish(session.flows.Apply());
}

}  // namespace brisko::cli
