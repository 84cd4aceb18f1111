#pragma once
// The rule by which the error boxes of the manager and the launcher end
// their text: the text as the standard error box shows it, with a full stop
// added when the last character's code comes after the full stop's ("Done!"
// stays, "Failed" gains one, and so does a text ending in a letter beyond
// ASCII). The messages keep their own words; only the box adds the stop.

#include <string>

namespace brisko {

std::string WithClosingFullStop(std::string text);

}  // namespace brisko
