#pragma once
// The figures of a run, gathered per metric and printed as one table.
//
// Every metric keeps the value of each round for our side, for the
// reference (socat, or the empty window for the start-up figures), for the
// reference run a second time (the A/A run, which shows the noise) and for
// the limit (the minimal relay). The table shows medians, the ratios
// ours/reference and ours/limit, the A/A ratio, and whether the metric's
// target holds. A figure taken with the machine loaded on purpose is a
// metric of its own, printed right below its quiet twin.

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brisko::bench {

enum class Side { Ours = 0, Reference = 1, ReferenceAgain = 2, Limit = 3 };
inline constexpr std::size_t kSides = 4;

// The machine while a figure was taken: as it is, or with a CPU hog on each core.
enum class Load { Quiet, Loaded };

// What a metric must show for its target to hold.
struct Target {
  enum class Kind { None, RatioAtLeast, RatioAtMost, Below, AtMost, AtLeast, Within };
  Kind kind = Kind::None;
  double low = 0;
  double high = 0;
  Side against = Side::Reference;  // the side that a ratio is taken to

  static Target None() { return {}; }
  static Target RatioAtLeast(double ratio, Side against = Side::Reference) {
    return {Kind::RatioAtLeast, ratio, 0, against};
  }
  static Target RatioAtMost(double ratio, Side against = Side::Reference) {
    return {Kind::RatioAtMost, 0, ratio, against};
  }
  static Target Below(double value) { return {Kind::Below, 0, value}; }
  static Target AtMost(double value) { return {Kind::AtMost, 0, value}; }
  static Target AtLeast(double value) { return {Kind::AtLeast, value, 0}; }
  static Target Within(double low, double high) { return {Kind::Within, low, high}; }

  std::string Text() const;
  // nullopt when there is no target or nothing to judge it by; `base` is
  // the median of the side that a ratio is taken to.
  std::optional<bool> Holds(std::optional<double> ours, std::optional<double> base) const;
};

struct Metric {
  std::string section;
  std::string name;
  std::string unit;
  Target target;
  Load load = Load::Quiet;
  std::array<std::vector<double>, kSides> values;  // by Side
};

class Report {
 public:
  // Adds one round's value, taken under the load last set; the metric is
  // created at its first value, and the table keeps the order in which
  // metrics first appear.
  void Record(const std::string& section, const std::string& name, const std::string& unit, Target target, Side side,
              double value);
  // The machine's state for the values recorded from now on.
  void SetLoad(Load load) { load_ = load; }
  void Note(const std::string& line) { notes_.push_back(line); }
  void Failure(const std::string& line) { failures_.push_back(line); }
  bool Failed() const { return !failures_.empty(); }
  // The median of a metric's values for one side, when it has any.
  std::optional<double> MedianOf(const std::string& section, const std::string& name, Side side,
                                 Load load = Load::Quiet) const;

  // A Markdown table, then the notes and failures.
  void Print(std::ostream& out) const;

 private:
  const Metric* Find(const std::string& section, const std::string& name, Load load) const;

  std::vector<Metric> metrics_;
  Load load_ = Load::Quiet;
  std::vector<std::string> notes_;
  std::vector<std::string> failures_;
};

double Median(std::vector<double> values);
// The q-quantile (0..1) by nearest rank.
double Quantile(std::vector<double> values, double q);

}  // namespace brisko::bench
