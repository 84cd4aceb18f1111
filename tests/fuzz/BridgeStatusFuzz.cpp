// The hub's status document, read from any bytes. Text that is not a
// document of ours must end in one StatusFormatError of one plain line that
// begins "status document: "; a document that reads, written back, must
// read as the same document, on one line.

#include <string>

#include "BridgeStatus.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisko;
  using brisko::fuzz::Require;
  StatusDocument document;
  try {
    document = StatusFromJson(fuzz::TextOf(data, size));
  } catch (const StatusFormatError& error) {
    const std::string_view message = error.what();
    Require(message.starts_with("status document: ") && fuzz::HasNoControlCharacters(message),
            "a text that is no document gives one plain line naming what is wrong");
    return 0;
  }
  const std::string text = ToJson(document);
  Require(text.find('\n') == std::string::npos, "a document is written on one line");
  Require(StatusFromJson(text) == document, "the document written back reads as the same document");
  return 0;
}
