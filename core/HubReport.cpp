/*
 * Turns a hub report into text and back, one line per record: a keyword, then escaped fields, each
 * after a tab. The first line says "ready" or "refused", bridge lines follow, and "end" closes the
 * text. The reader goes through the text once: NextLine cuts and splits a line, then Field and
 * Pair check and decode what Read asks for. Input outside this form throws HubReportError with the
 * line's number.
 */
#include "HubReport.h"

#include <charconv>
#include <optional>

namespace brisko {

namespace {

constexpr char kSeparator = '\t';

// Leaves no raw tab or line end in a field, so the reader can split first and unescape afterwards.
// The backslash is doubled so that a field holding a backslash and a "t" does not come back as a
// tab.
std::string Escaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // A backslash as the last character has nothing to escape, so the field is refused.
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

void AddLine(std::string& text, std::string_view keyword, std::initializer_list<std::string_view> fields) {
  text += keyword;
  for (const auto field : fields) {
    text += kSeparator;
    text += Escaped(field);
  }
  text += '\n';
}

// A decimal number without sign or blanks that fits `Number`, above 0.
template <typename Number>
std::optional<Number> PositiveNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without an error at the first character that is not a digit: "12x" gives 12
  // with `end` at the "x", so the end must be compared too. Empty text and overflow come back as
  // errors.
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

class ReportReader {
 public:
  explicit ReportReader(std::string_view text) : rest_(text) {}

  HubReport Read() {
    HubReport report;
    NextLine();
    if (keyword_ == "ready") {
      report.ready = true;
      const auto pid = PositiveNumber<pid_t>(Field(1, 1));
      if (!pid) Fail("the process id is not a number above 0");
      report.pid = *pid;
    } else if (keyword_ == "refused") {
      report.refusal = Field(1, 1);
    } else {
      Fail(R"(a report begins with "ready" or "refused")");
    }
    // This ends only at "end" or by a throw, since NextLine fails when the text runs out. A second
    // "ready" or "refused" lands in the unknown kinds.
    for (NextLine(); keyword_ != "end"; NextLine()) {
      // Errors name no text of the input: they are shown, and must stay one plain line.
      if (keyword_ == "up" && report.ready) {
        report.published.push_back(PublishedBridge{Pair(), Field(2, 3), Field(3, 3)});
      } else if (keyword_ == "up") {
        Fail(R"("up" after "refused")");
      } else if (keyword_ == "out") {
        report.leftOut.push_back(LeftOutBridge{Pair(), Field(2, 3), Field(3, 3)});
      } else {
        Fail("unknown kind of line");
      }
    }
    if (!rest_.empty()) Fail("text after the end of the report");
    return report;
  }

 private:
  void NextLine() {
    ++number_;
    const auto end = rest_.find('\n');
    // The last line needs its line end too, so a text cut off anywhere is refused.
    if (end == std::string_view::npos) Fail(rest_.empty() ? "the report ends early" : "the line has no end");
    std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    fields_.clear();
    // The fields are views into the caller's text, still escaped. "out", "2", "COM3" and "busy"
    // joined by tabs give four fields with the keyword at index 0; an empty line gives one empty
    // field.
    for (auto at = line.find(kSeparator); at != std::string_view::npos; at = line.find(kSeparator)) {
      fields_.push_back(line.substr(0, at));
      line.remove_prefix(at + 1);
    }
    fields_.push_back(line);
    keyword_ = std::string(fields_.front());
    if (keyword_ == "end" && fields_.size() != 1) Fail("\"end\" has no fields");
  }

  // Field `index` of a line that must have exactly `count` fields after its keyword.
  std::string Field(std::size_t index, std::size_t count) {
    // The keyword takes one place in the list, hence the added 1.
    if (fields_.size() != count + 1) Fail("\"" + keyword_ + "\" needs " + std::to_string(count) + " fields");
    auto text = Unescaped(fields_[index]);
    if (!text) Fail("a field holds an unknown escape");
    return *text;
  }

  unsigned Pair() {
    const auto pair = PositiveNumber<unsigned>(Field(1, 3));
    if (!pair) Fail("the pair is not a number above 0");
    return *pair;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw HubReportError("line " + std::to_string(number_) + ": " + what);
  }

  std::string_view rest_;
  std::size_t number_ = 0;
  std::vector<std::string_view> fields_;
  std::string keyword_;
};

}  // namespace

std::string FormatHubReport(const HubReport& report) {
  std::string text;
  if (report.ready) {
    // The temporary strings behind these views live until the call has returned.
    AddLine(text, "ready", {std::to_string(report.pid)});
    for (const auto& bridge : report.published)
      AddLine(text, "up", {std::to_string(bridge.pair), bridge.port, bridge.path});
  } else {
    AddLine(text, "refused", {report.refusal});
  }
  // Written after a refusal too, unlike the "up" lines, which the reader accepts only after
  // "ready".
  for (const auto& bridge : report.leftOut)
    AddLine(text, "out", {std::to_string(bridge.pair), bridge.port, bridge.reason});
  AddLine(text, "end", {});
  return text;
}

HubReport ParseHubReport(std::string_view text) { return ReportReader(text).Read(); }

}  // namespace brisko
