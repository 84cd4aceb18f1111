/*
 * Collects measured values into metrics keyed by section, name and load, with one list of values
 * per side, and prints them as a Markdown table. Record only appends; values are reduced to
 * medians when Print or MedianOf asks. PrintRow turns those medians into cells and ratios and lets
 * Target give the verdict. A missing figure travels as an empty optional and ends as a dash, so it
 * cannot be mistaken for a measured zero.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisko::bench {

namespace {

std::string Figure(double value) {
  std::array<char, 32> text{};
  const double size = std::fabs(value);
  const char* format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : "%.3f";
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

// Median returns 0 for an empty list; this keeps "no values" apart from a real median of 0.
std::optional<double> MedianOfValues(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  return Median(values);
}

std::string Cell(std::optional<double> value) { return value ? Figure(*value) : "—"; }

std::string RatioCell(std::optional<double> top, std::optional<double> bottom) {
  if (!top || !bottom || *bottom == 0) return "—";
  return Figure(*top / *bottom) + "×";
}

std::optional<double> MedianOfSide(const Metric& metric, Side side) {
  return MedianOfValues(metric.values.at(static_cast<std::size_t>(side)));
}

// The predicate refers to the caller's strings, so it must not outlive them; it is meant for use
// within one search.
auto Named(const std::string& section, const std::string& name, Load load) {
  return [&section, &name, load](const Metric& metric) {
    return metric.section == section && metric.name == name && metric.load == load;
  };
}

const char* AgainstName(Side side) { return side == Side::Limit ? "limit" : "ref"; }

void PrintRow(std::ostream& out, const Metric& metric) {
  const auto ours = MedianOfSide(metric, Side::Ours);
  const auto reference = MedianOfSide(metric, Side::Reference);
  const auto limit = MedianOfSide(metric, Side::Limit);
  // The verdict compares medians, not single rounds, and its base is whichever side the target
  // names.
  const auto holds = metric.target.Holds(ours, MedianOfSide(metric, metric.target.against));
  std::size_t rounds = 0;
  // The sides may hold different numbers of values; the n column shows the largest.
  for (const auto& values : metric.values) rounds = std::max(rounds, values.size());
  // The cells must stay in the order of the header that Print writes. The last one has three
  // states, the dash meaning that no verdict was possible.
  out << "| " << metric.section << (metric.load == Load::Loaded ? " · loaded" : "") << " | " << metric.name << " | "
      << metric.unit << " | " << Cell(ours) << " | " << Cell(reference) << " | "
      << Cell(MedianOfSide(metric, Side::ReferenceAgain)) << " | " << Cell(limit) << " | " << RatioCell(ours, reference)
      << " | " << RatioCell(MedianOfSide(metric, Side::ReferenceAgain), reference) << " | " << RatioCell(ours, limit)
      << " | " << rounds << " | " << metric.target.Text() << " | " << (holds ? (*holds ? "yes" : "**NO**") : "—")
      << " |\n";
}

}  // namespace

std::string Target::Text() const {
  switch (kind) {
    case Kind::None:
      return "—";
    case Kind::RatioAtLeast:
      return "≥ " + Figure(low) + "× " + AgainstName(against);
    case Kind::RatioAtMost:
      return "≤ " + Figure(high) + "× " + AgainstName(against);
    case Kind::Below:
      return "< " + Figure(high);
    case Kind::AtMost:
      return "≤ " + Figure(high);
    case Kind::AtLeast:
      return "≥ " + Figure(low);
    case Kind::Within:
      return Figure(low) + " … " + Figure(high);
  }
  return "—";
}

// An empty result means "cannot be judged", not "failed". The base matters to the two ratio kinds
// only: 12 against a base of 10 is a ratio of 1.2, which holds for RatioAtMost with a high of
// 1.25.
std::optional<bool> Target::Holds(std::optional<double> ours, std::optional<double> base) const {
  if (kind == Kind::None || !ours) return std::nullopt;
  switch (kind) {
    case Kind::RatioAtLeast:
    case Kind::RatioAtMost: {
      if (!base || *base == 0) return std::nullopt;
      const double ratio = *ours / *base;
      return kind == Kind::RatioAtLeast ? ratio >= low : ratio <= high;
    }
    case Kind::Below:
      return *ours < high;
    case Kind::AtMost:
      return *ours <= high;
    case Kind::AtLeast:
      return *ours >= low;
    case Kind::Within:
      return *ours >= low && *ours <= high;
    case Kind::None:
      break;
  }
  return std::nullopt;
}

// Unit and target are stored when a metric is first recorded; later calls with the same section,
// name and load add their value and leave both unchanged.
void Report::Record(const std::string& section, const std::string& name, const std::string& unit, Target target,
                    Side side, double value) {
  auto metric = std::find_if(metrics_.begin(), metrics_.end(), Named(section, name, load_));
  if (metric == metrics_.end()) {
    metrics_.push_back(Metric{section, name, unit, target, load_, {}});
    // push_back can invalidate the iterator from the search, so it is taken afresh from the end.
    metric = metrics_.end() - 1;
  }
  metric->values.at(static_cast<std::size_t>(side)).push_back(value);
}

// The pointer leads into metrics_, so it should not be kept across a Record that adds a metric.
const Metric* Report::Find(const std::string& section, const std::string& name, Load load) const {
  const auto metric = std::find_if(metrics_.begin(), metrics_.end(), Named(section, name, load));
  return metric == metrics_.end() ? nullptr : &*metric;
}

std::optional<double> Report::MedianOf(const std::string& section, const std::string& name, Side side,
                                       Load load) const {
  const Metric* metric = Find(section, name, load);
  return metric == nullptr ? std::nullopt : MedianOfSide(*metric, side);
}

void Report::Print(std::ostream& out) const {
  out << "| Section | Metric | Unit | ours | ref | ref A/A | limit | ours/ref | A/A ratio | ours/limit | n | Target "
         "| Holds |\n"
      << "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n";
  for (const Metric& metric : metrics_) {
    // A loaded figure goes right below its quiet twin, wherever it was first recorded.
    if (metric.load == Load::Loaded && Find(metric.section, metric.name, Load::Quiet) != nullptr) continue;
    PrintRow(out, metric);
    // Without this, a loaded metric would find itself in the search below and be printed twice.
    if (metric.load == Load::Loaded) continue;
    if (const Metric* loaded = Find(metric.section, metric.name, Load::Loaded)) PrintRow(out, *loaded);
  }
  if (!notes_.empty()) out << "\n";
  for (const auto& note : notes_) out << "- " << note << "\n";
  if (!failures_.empty()) out << "\nFAILURES:\n";
  for (const auto& failure : failures_) out << "- " << failure << "\n";
}

// Takes its own copy because nth_element reorders the values.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  const double upper = *middle;
  // nth_element leaves nothing greater than the middle in front of it, so the largest there is the
  // lower of the two central values. For 4, 1, 3, 2 the upper is 3, the lower 2 and the median
  // 2.5.
  const double lower = *std::max_element(values.begin(), middle);
  return (lower + upper) / 2;
}

// Nearest-rank quantile: the result is one of the measured values, not an interpolation.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  // With 20 values and q = 0.99 the rank is ceil(19.8) = 20, the largest value. For q = 0 the rank
  // of 0 is raised to 1, which keeps the index from wrapping below zero.
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace brisko::bench
