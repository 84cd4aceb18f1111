/*
 * Joins the mode words by walking kConnectModeNames, whose mode order lets the loop stop at the
 * first row past `last`.
 */
#include "ConnectMode.h"

namespace brisko {

std::string ConnectModeWords(TConnectMode last, std::string_view separator, std::string_view lastSeparator) {
  std::string words;
  for (const ConnectModeName& name : kConnectModeNames) {
    if (name.mode > last) break;
    // The first word gets no separator, even when it is also the last.
    if (name.mode > cnDsr) words += name.mode == last ? lastSeparator : separator;
    words += name.word;
  }
  return words;
}

}  // namespace brisko
