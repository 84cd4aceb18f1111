/*
 * Calls the handler and shows the what() text of an escaping std::exception through ShowErrorBox.
 */
#pragma once
#include <exception>

namespace brisko {

template <typename Handler>
void RunGuarded(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromStdString(error.what()));
  }
}

}  // namespace brisko
