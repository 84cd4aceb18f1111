/*
 * Derives extra report rows from medians that the same report already holds; nothing is measured
 * here, so the call belongs after the measurements. One table sets recorded medians against new
 * targets, the other reduces a quiet and a loaded median to one ratio. Both find their figures by
 * section and name, side by side.
 */
#include "LimitTargets.h"

#include <array>

namespace brisko::bench {

namespace {

// Section and name are the lookup key: if they differ from the text a figure was recorded under,
// no median is found and the row drops out without an error.
struct LimitRow {
  const char* section;
  const char* name;
  const char* unit;
  Target target;
};

void AddQuietRow(Report& report, const LimitRow& row) {
  for (std::size_t side = 0; side < kSides; ++side) {
    if (const auto median = report.MedianOf(row.section, row.name, static_cast<Side>(side))) {
      report.Record(kLimitSection, std::string(row.section) + ": " + row.name, row.unit, row.target,
                    static_cast<Side>(side), *median);
    }
  }
}

// Dividing by the side's own quiet median cancels absolute speed: 20 µs rising to 30 µs gives 1.5,
// which against a minimal relay's 1.6 is about 0.94 and within 1.0.
void AddDegradationRow(Report& report, const LimitRow& row) {
  for (std::size_t side = 0; side < kSides; ++side) {
    const auto quiet = report.MedianOf(row.section, row.name, static_cast<Side>(side), Load::Quiet);
    const auto loaded = report.MedianOf(row.section, row.name, static_cast<Side>(side), Load::Loaded);
    // A quiet median of zero would leave nothing to divide by; the other sides still get their
    // rows.
    if (!quiet || !loaded || *quiet == 0) continue;
    report.Record(kLimitSection, std::string(row.section) + ": " + row.name + ", loaded ÷ quiet", row.unit, row.target,
                  static_cast<Side>(side), *loaded / *quiet);
  }
}

}  // namespace

void AddLimitTargets(Report& report) {
  const auto atTheLimit = std::to_array<LimitRow>({
      {"1 bridge", "TCP→COM CPU per MiB", "ms", Target::RatioAtMost(1.1, Side::Limit)},
      {"1 bridge", "RTT 1 B p99", "µs", Target::RatioAtMost(1.0, Side::Limit)},
      {"1 bridge", "RTT 64 B p99", "µs", Target::RatioAtMost(1.0, Side::Limit)},
      {"1 bridge", "RTT 1 B p50", "µs", Target::RatioAtMost(0.6)},
      {"1 bridge", "RTT 64 B p50", "µs", Target::RatioAtMost(0.6)},
  });
  const Target noFaster = Target::RatioAtMost(1.0, Side::Limit);
  const auto underLoad = std::to_array<LimitRow>({
      {"1 bridge", "COM→TCP throughput", "×", Target::RatioAtLeast(1.0, Side::Limit)},
      {"1 bridge", "TCP→COM throughput", "×", Target::RatioAtLeast(1.0, Side::Limit)},
      {"1 bridge", "COM→TCP CPU per MiB", "×", noFaster},
      {"1 bridge", "TCP→COM CPU per MiB", "×", noFaster},
      {"1 bridge", "RTT 1 B p50", "×", noFaster},
      {"1 bridge", "RTT 1 B p99", "×", noFaster},
      {"1 bridge", "RTT 64 B p50", "×", noFaster},
      {"1 bridge", "RTT 64 B p99", "×", noFaster},
  });
  for (const LimitRow& row : atTheLimit) AddQuietRow(report, row);
  for (const LimitRow& row : underLoad) AddDegradationRow(report, row);
}

}  // namespace brisko::bench
