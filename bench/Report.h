#pragma once
// The figures of a run, gathered per metric and printed as one table.
//
// Every metric keeps the value of each round for our side and for the
// reference (socat, or the empty window for the start-up figures) and the
// reference run a second time (the A/A run, which shows the noise). The
// table shows medians, the ratio ours/reference, the A/A ratio beside it,
// and whether the metric's target holds.

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brisko::bench {

enum class Side { Ours = 0, Reference = 1, ReferenceAgain = 2 };

// What a metric must show for its target to hold.
struct Target {
  enum class Kind { None, RatioAtLeast, RatioAtMost, Below, AtMost, AtLeast, Within };
  Kind kind = Kind::None;
  double low = 0;
  double high = 0;

  static Target None() { return {}; }
  static Target RatioAtLeast(double ratio) { return {Kind::RatioAtLeast, ratio, 0}; }
  static Target RatioAtMost(double ratio) { return {Kind::RatioAtMost, 0, ratio}; }
  static Target Below(double value) { return {Kind::Below, 0, value}; }
  static Target AtMost(double value) { return {Kind::AtMost, 0, value}; }
  static Target AtLeast(double value) { return {Kind::AtLeast, value, 0}; }
  static Target Within(double low, double high) { return {Kind::Within, low, high}; }

  std::string Text() const;
  // nullopt when there is no target or nothing to judge it by.
  std::optional<bool> Holds(std::optional<double> ours, std::optional<double> reference) const;
};

struct Metric {
  std::string section;
  std::string name;
  std::string unit;
  Target target;
  std::array<std::vector<double>, 3> values;  // by Side
};

class Report {
 public:
  // Adds one round's value; the metric is created at its first value, and
  // the table keeps the order in which metrics first appear.
  void Record(const std::string& section, const std::string& name, const std::string& unit, Target target,
              Side side, double value);
  void Note(const std::string& line) { notes_.push_back(line); }
  void Failure(const std::string& line) { failures_.push_back(line); }
  bool Failed() const { return !failures_.empty(); }
  // The median of a metric's values for one side, when it has any.
  std::optional<double> MedianOf(const std::string& section, const std::string& name, Side side) const;

  // A Markdown table, then the notes and failures.
  void Print(std::ostream& out) const;

 private:
  std::vector<Metric> metrics_;
  std::vector<std::string> notes_;
  std::vector<std::string> failures_;
};

double Median(std::vector<double> values);
// The q-quantile (0..1) by nearest rank.
double Quantile(std::vector<double> values, double q);

}  // namespace brisko::bench
