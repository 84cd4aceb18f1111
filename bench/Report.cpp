#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisko::bench {

namespace {

std::string Figure(double value) {
  char text[32];
  const double size = std::fabs(value);
  const char* format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : "%.3f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::optional<double> MedianOfValues(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  return Median(values);
}

std::string Cell(std::optional<double> value) { return value ? Figure(*value) : "—"; }

std::string RatioCell(std::optional<double> top, std::optional<double> bottom) {
  if (!top || !bottom || *bottom == 0) return "—";
  return Figure(*top / *bottom) + "×";
}

}  // namespace

std::string Target::Text() const {
  switch (kind) {
    case Kind::None: return "—";
    case Kind::RatioAtLeast: return "≥ " + Figure(low) + "× ref";
    case Kind::RatioAtMost: return "≤ " + Figure(high) + "× ref";
    case Kind::Below: return "< " + Figure(high);
    case Kind::AtMost: return "≤ " + Figure(high);
    case Kind::AtLeast: return "≥ " + Figure(low);
    case Kind::Within: return Figure(low) + " … " + Figure(high);
  }
  return "—";
}

std::optional<bool> Target::Holds(std::optional<double> ours, std::optional<double> reference) const {
  if (kind == Kind::None || !ours) return std::nullopt;
  switch (kind) {
    case Kind::RatioAtLeast:
    case Kind::RatioAtMost: {
      if (!reference || *reference == 0) return std::nullopt;
      const double ratio = *ours / *reference;
      return kind == Kind::RatioAtLeast ? ratio >= low : ratio <= high;
    }
    case Kind::Below: return *ours < high;
    case Kind::AtMost: return *ours <= high;
    case Kind::AtLeast: return *ours >= low;
    case Kind::Within: return *ours >= low && *ours <= high;
    case Kind::None: break;
  }
  return std::nullopt;
}

void Report::Record(const std::string& section, const std::string& name, const std::string& unit, Target target,
                    Side side, double value) {
  auto metric = std::find_if(metrics_.begin(), metrics_.end(),
                             [&](const Metric& m) { return m.section == section && m.name == name; });
  if (metric == metrics_.end()) {
    metrics_.push_back(Metric{section, name, unit, target, {}});
    metric = metrics_.end() - 1;
  }
  metric->values.at(static_cast<std::size_t>(side)).push_back(value);
}

std::optional<double> Report::MedianOf(const std::string& section, const std::string& name, Side side) const {
  for (const Metric& metric : metrics_) {
    if (metric.section == section && metric.name == name) {
      return MedianOfValues(metric.values.at(static_cast<std::size_t>(side)));
    }
  }
  return std::nullopt;
}

void Report::Print(std::ostream& out) const {
  out << "| Section | Metric | Unit | ours | ref | ref A/A | ours/ref | A/A ratio | n | Target | Holds |\n"
      << "|---|---|---|---:|---:|---:|---:|---:|---:|---|---|\n";
  for (const Metric& metric : metrics_) {
    const auto ours = MedianOfValues(metric.values[0]);
    const auto reference = MedianOfValues(metric.values[1]);
    const auto again = MedianOfValues(metric.values[2]);
    const auto holds = metric.target.Holds(ours, reference);
    const std::size_t rounds = std::max({metric.values[0].size(), metric.values[1].size()});
    out << "| " << metric.section << " | " << metric.name << " | " << metric.unit << " | " << Cell(ours) << " | "
        << Cell(reference) << " | " << Cell(again) << " | " << RatioCell(ours, reference) << " | "
        << RatioCell(again, reference) << " | " << rounds << " | " << metric.target.Text() << " | "
        << (holds ? (*holds ? "yes" : "**NO**") : "—") << " |\n";
  }
  if (!notes_.empty()) out << "\n";
  for (const auto& note : notes_) out << "- " << note << "\n";
  if (!failures_.empty()) out << "\nFAILURES:\n";
  for (const auto& failure : failures_) out << "- " << failure << "\n";
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  const double upper = *middle;
  const double lower = *std::max_element(values.begin(), middle);
  return (lower + upper) / 2;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace brisko::bench
