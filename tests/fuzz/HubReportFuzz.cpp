// The hub's report to its starter, read from any text. A text that is not
// one whole report must end in one HubReportError of one plain line naming
// the line that is wrong; a report that reads must be whole (a ready one
// has its process id, a refused one no published bridge), and written back
// it must read as the same report.

#include <string>

#include "FuzzCheck.h"
#include "HubReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisko;
  using brisko::fuzz::Require;
  HubReport report;
  try {
    report = ParseHubReport(fuzz::TextOf(data, size));
  } catch (const HubReportError& error) {
    const std::string_view message = error.what();
    Require(message.starts_with("line ") && fuzz::HasNoControlCharacters(message),
            "a text that is no report gives one plain line naming the line");
    return 0;
  }
  Require(report.ready ? report.pid > 0 && report.refusal.empty() : report.published.empty(),
          "a report that reads is a whole ready or refused one");
  Require(ParseHubReport(FormatHubReport(report)) == report, "the report written back reads as the same report");
  return 0;
}
