#pragma once
// What a flow (add, edit, delete, start, stop) came to, for its caller to
// show: the manager in its message boxes, brisko on standard error.

#include <string>

namespace brisko {

enum class FlowStatus {
  Done,            // the change went through (or there was nothing to do)
  Cancelled,       // the user cancelled the editor or answered No
  Refused,         // the input or the state does not allow it; nothing changed
  PortToolFailed,  // the port-pair tool failed; nothing changed
  StoreFailed,     // the store could not be locked, read or written
  HubNotStarted,   // the hub did not confirm that it serves: it could not be started, refused or ended
  HubNotEnded,     // the running hub could not be ended; it may still serve
  HubNotChanged,   // the running hub did not confirm a change of its bridges; they run as they were
};

// The box an outcome is shown in: the flows' own boxes have the caption
// "Error" and an exclamation or error icon; the standard error box shows the
// program's title, an error icon, and the text with its closing full stop.
enum class OutcomeBox { None, Exclamation, Error, StandardError };

struct FlowOutcome {
  FlowStatus status = FlowStatus::Done;
  OutcomeBox box = OutcomeBox::None;
  std::string text;    // the message in the program's words; empty with OutcomeBox::None
  std::string port;    // the bridge's port name as the flow leaves it, where the flow is about one
  std::string reason;  // the system's reason behind a failure, when one is known

  static constexpr const char* kCaption = "Error";  // caption of the Exclamation and Error boxes
};

}  // namespace brisko
