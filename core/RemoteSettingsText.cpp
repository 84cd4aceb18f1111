/*
 * Turns each name and value the hub reports into a phrase and joins the phrases in the order
 * given. A phrase comes from the first table row that fits, with the value put in where the row
 * has a mark. Pairs that fit no row are still shown, as plain name and value.
 */
#include "RemoteSettingsText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace brisko {

namespace {

struct ValueWords {
  std::string_view name;
  std::string_view value;  // "" for any value, shown where the words say "#"
  std::string_view words;
};

// The hub's names and values (driver/hub/RemoteValues.cpp), first match wins.
constexpr std::array kWords = std::to_array<ValueWords>({
    {"option", "asked", "RFC 2217 asked, no answer yet"},
    {"option", "agreed", "RFC 2217 agreed"},
    {"option", "refused", "RFC 2217 refused"},
    {"baud", "", "# baud"},
    {"data_bits", "", "# data bits"},
    {"parity", "none", "no parity"},
    {"parity", "", "# parity"},
    {"stop_bits", "1", "1 stop bit"},
    {"stop_bits", "", "# stop bits"},
    {"flow", "none", "no flow control"},
    {"flow", "xon-xoff", "XON/XOFF flow control"},
    {"flow", "rts-cts", "RTS/CTS flow control"},
    {"dtr", "true", "DTR on"},
    {"dtr", "false", "DTR off"},
    {"rts", "true", "RTS on"},
    {"rts", "false", "RTS off"},
    {"break", "true", "break on"},
    {"break", "false", "break off"},
    {"cts", "true", "CTS on"},
    {"cts", "false", "CTS off"},
    {"dsr", "true", "DSR on"},
    {"dsr", "false", "DSR off"},
    {"dcd", "true", "DCD on"},
    {"dcd", "false", "DCD off"},
    {"ri", "true", "RI on"},
    {"ri", "false", "RI off"},
    {"suspended", "true", "suspended by the server"},
});

// Parity "even" passes over the "none" row, fits the open one and gives "even parity".
std::string WordsOf(const RemoteValue& value) {
  const auto* found = std::ranges::find_if(kWords, [&](const ValueWords& words) {
    // An empty table value fits whatever was reported, so such a row must come after the specific
    // rows of its name, or those are never reached.
    return words.name == value.name && (words.value.empty() || words.value == value.value);
  });
  // A known name with an unlisted value ends here too: "suspended" with "false" gives "suspended
  // false".
  if (found == kWords.end()) return value.name + " " + value.value;
  std::string text(found->words);
  // Rows without the mark keep their words unchanged.
  if (const auto mark = text.find('#'); mark != std::string::npos) text.replace(mark, 1, value.value);
  return text;
}

}  // namespace

std::string RemoteSettingsText(const std::vector<RemoteValue>& values) {
  std::string text;
  for (const RemoteValue& value : values) text += (text.empty() ? "" : ", ") + WordsOf(value);
  return text;
}

}  // namespace brisko
