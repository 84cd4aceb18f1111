// The server address rules over any text typed into the editor's field: the
// editor, the command builder and the hub's grammar must agree. An address
// the editor accepts reaches the hub as an argument the hub reads back to
// the same host; one it refuses is never accepted by the hub either.

#include <stdexcept>

#include "FuzzCheck.h"
#include "ServerAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisko;
  const std::string_view ip = fuzz::TextOf(data, size);
  const bool editorAccepts = !ServerIPFault(ip);
  try {
    const ServerArgumentParts parts = ParseServerArgument(ServerArgument(ip, 9761));
    fuzz::Require(editorAccepts, "the hub reads only what the editor accepts");
    fuzz::Require(parts.port == "9761", "the port reads back");
    const bool bracketed = ip.size() >= 2 && ip.front() == '[' && ip.back() == ']';
    fuzz::Require(parts.host == (bracketed ? ip.substr(1, ip.size() - 2) : ip), "the host reads back as typed");
  } catch (const std::invalid_argument& error) {
    fuzz::Require(!editorAccepts, "the hub reads everything the editor accepts");
    fuzz::Require(fuzz::HasNoControlCharacters(error.what()), "the reason is one line of text");
  }
  return 0;
}
