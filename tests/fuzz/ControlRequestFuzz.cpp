// The requests of the hub's control socket, read from any text as the hub
// reads them. A text that reads is a known request whose parameters the
// hub splits into arguments; written back, it reads as the same request.

#include <string>

#include "FuzzCheck.h"
#include "HubApply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisko;
  using brisko::fuzz::Require;
  const std::string text(fuzz::TextOf(data, size));
  const auto request = ParseControlRequest(text);
  if (!request) return 0;
  Require(FormatControlRequest(*request) == text, "a request that reads is written back as it came");
  const auto again = ParseControlRequest(FormatControlRequest(*request));
  Require(again && again->verb == request->verb && again->params == request->params,
          "a request written back reads as the same request");
  HubArgumentsOf(request->params);
  return 0;
}
