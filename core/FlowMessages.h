#pragma once
// The flows' seam to the user in the middle of a flow: the question before
// a delete, and the debug display of the hub parameters. Outcomes are not
// shown through it: each flow returns its outcome (FlowOutcome.h).

#include <string_view>

namespace brisko {

inline constexpr std::string_view kDeleteCaption = "Please confirm";
inline constexpr std::string_view kDeleteQuestion = "Are you sure you want to delete this bridge?";

class FlowMessages {
 public:
  virtual ~FlowMessages() = default;

  // Asks kDeleteQuestion about the bridge of `portName`; true for Yes.
  virtual bool ConfirmDelete(std::string_view portName) = 0;

  // Shows the hub parameter text before the hub starts (debug mode), and
  // returns once the user has seen it.
  virtual void ShowHubParams(std::string_view params) = 0;
};

}  // namespace brisko
