/*
 * Runs one connection attempt after another for a bridge. Ensure starts a try, and OnOutcome or
 * Lost ends it; a failure then goes through the `ended` hook, Drop and RetryLater, in that order,
 * because Drop sets the step to Closed and RetryLater may move it on to Waiting. The retry alarm
 * leads back to Ensure through the callback given to link_. Once stopped_ is set, late outcomes
 * and losses are ignored.
 */
#include "ServerConnection.h"

#include <asio/error.hpp>
#include <utility>

#include "LinkState.h"
#include "ServerLinkText.h"

namespace brisko::hub {

namespace {

bool IsTimedOut(const std::error_code& error) { return error == asio::error::timed_out; }

// A link given up for want of an answer says so, with the bound.
std::string ReasonText(const std::error_code& error) {
  if (IsTimedOut(error)) {
    return "no answer from the server for " + std::to_string(Connector::kDeadLinkBound.count()) + " s";
  }
  return error.message();
}

}  // namespace

ServerConnection::ServerConnection(std::unique_ptr<Connector> connector, Alarm& alarm, RetryDelay delay, Hooks hooks)
    : connector_(std::move(connector)), hooks_(std::move(hooks)), link_(alarm, delay, [this] { Ensure(); }) {}

void ServerConnection::Start() { link_.Start(); }

void ServerConnection::Ensure() {
  // Only a closed link starts a try, so calling this during a retry delay neither shortens the
  // delay nor opens a second connection.
  if (stopped_ || link_.step() != ServerLink::Step::Closed || !hooks_.wanted()) return;
  Tell(link_.Connecting());
  hooks_.connecting();
  connector_->Connect([this](const Connector::Outcome& outcome) { OnOutcome(outcome); });
}

void ServerConnection::OnOutcome(const Connector::Outcome& outcome) {
  const std::error_code& error = outcome.error;
  // An aborted try was ended by closing the connector, and whoever closed it has dealt with the
  // step; going on would schedule a retry for it.
  if (error == asio::error::operation_aborted || stopped_) return;
  if (error) {
    const std::string text = outcome.lookup ? "cannot resolve " + connector_->host() + ": " + error.message()
                                            : "cannot connect to " + connector_->peer() + ": " + ReasonText(error);
    // The try never got a connection, so no sent bytes can be unacknowledged.
    hooks_.ended(0);
    Drop(DropReason::ConnectFailed);
    RetryLater(FailureState(error), text);
    return;
  }
  Tell(link_.Connected());
  hooks_.connected();
}

void ServerConnection::Lost(const std::error_code& error) {
  // When a lost connection is reported more than once, the later reports find the step no longer
  // Connected and schedule no second retry.
  if (stopped_ || link_.step() != ServerLink::Step::Connected) return;
  const std::string text = "connection to " + connector_->peer() +
                           " lost: " + (error == asio::error::eof ? "closed by the server" : ReasonText(error));
  // A link given up for want of an answer takes what the server never
  // acknowledged with it. A server that ended the connection itself may
  // have read bytes it had not acknowledged yet (a reset acknowledges
  // nothing): those stay delivered.
  hooks_.ended(IsTimedOut(error) ? connector_->GiveUp() : 0);
  Drop(DropReason::NoConnection);
  RetryLater(BridgeState::Retrying, text);
}

void ServerConnection::Disconnect(const std::string& cause) {
  // Asked before Drop, which sets the step to Closed. A try still under way is ended without this
  // line.
  if (link_.step() == ServerLink::Step::Connected) hooks_.say("disconnected from " + connector_->peer() + ": " + cause);
  // Also takes the step out of Waiting. Unwanted() cancels the alarm but leaves the step alone,
  // and a later Ensure needs it at Closed.
  Drop(DropReason::NoConnection);
  Tell(link_.Unwanted());
}

void ServerConnection::Record(const std::string& text) { link_.Record(text); }

void ServerConnection::Stop() {
  // Set before the connector is closed, so that an outcome caused by the close is ignored. Unlike
  // Drop, this calls no hooks.
  stopped_ = true;
  link_.Stop();
  connector_->Close();
}

void ServerConnection::Drop(DropReason why) {
  // Read first, because link_.Closed() overwrites the step.
  const bool wasConnected = link_.step() == ServerLink::Step::Connected;
  connector_->Close();
  link_.Closed();
  hooks_.closed(why, wasConnected);
}

void ServerConnection::RetryLater(BridgeState failure, const std::string& text) {
  // `wanted` is asked after Drop has run the `closed` hook, so a change of mind made there still
  // counts.
  const auto retry = link_.Failed(failure, text, hooks_.wanted());
  if (!retry) {
    hooks_.sayFailure(text, {});
    Tell(link_.Unwanted());
    return;
  }
  // The time of the next try differs with each failure; passed apart as the detail, it leaves the
  // text the same when a failure repeats.
  hooks_.sayFailure(text, RetryText(failure, *retry));
}

void ServerConnection::Tell(const std::optional<ServerLink::Entered>& entered) {
  if (!entered) return;
  if (const auto text = EnteredText(*entered, hooks_.waitingText(), connector_->peer())) hooks_.say(*text);
}

}  // namespace brisko::hub
