#pragma once
// The error that a handler raises when it stops on a fault the user should
// read: its text is shown as it stands in the standard error box.

#include <stdexcept>
#include <string>

namespace brisko {

class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brisko
