// brisko-soak: the hub under random faults for a while, every byte
// accounted for. Prints Markdown for bench/RESULTS.md; exits 0 when nothing
// is unexplained, 1 otherwise or when the run failed.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <numeric>
#include <random>

#include "SoakReport.h"
#include "SoakRun.h"

int main(int argc, char** argv) {
  using namespace brisko::bench;
  SoakOptions options;
  options.driverDir = BRISKO_SOAK_DRIVER_DIR;
  options.seed = std::random_device{}();
  long long seconds = options.length.count();
  CLI::App app("Runs one hub under random faults and checks that every byte is accounted for.", "brisko-soak");
  app.add_option("seconds", seconds, "How long faults are injected")->check(CLI::Range(1LL, 86400LL));
  app.add_option("--bridges", options.bridges, "How many bridges")->check(CLI::Range(1, 10));
  app.add_option("--seed", options.seed, "Seed of the faults and data chunks (default: random, printed)");
  app.add_option("--driver-dir", options.driverDir, "Where brisko-hub and brisko-pairs are");
  CLI11_PARSE(app, argc, argv);
  options.length = std::chrono::seconds(seconds);

  // A connection the hub has just closed must fail a write, not end us.
  std::signal(SIGPIPE, SIG_IGN);
  std::cerr << "brisko-soak: " << seconds << " s, " << options.bridges << " bridges, seed " << options.seed
            << " (again with --seed=" << options.seed << ")" << std::endl;
  try {
    const SoakOutcome outcome = RunSoak(options);
    std::cout << SoakMarkdown(outcome);
    const auto unexplained =
        std::accumulate(outcome.bridges.begin(), outcome.bridges.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const SoakBridgeOutcome& b) { return sum + Unexplained(b); });
    return outcome.failure.empty() && unexplained == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    // Only setting up can fail here (the scratch folder); the run itself
    // tells its own failures in the outcome.
    std::cerr << "brisko-soak: " << error.what() << "\n";
    return 1;
  }
}
