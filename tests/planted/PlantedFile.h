#pragma once
// One row per file that a program of ours writes. Each row is run once per
// plant: a link to a file outside that does not exist, a link to one that
// does, and (as root, which CI is) a file or folder of another user in the
// file's place. The real program runs (the hub, brisko-pairs) or the store's
// backend is used in-process; the row checks the refusal message, the exit
// code, and that nothing outside changed: not created, not appended to,
// another user's file not touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "HubRig.h"

namespace brisko::test {

namespace fs = std::filesystem;

// A private world: state, ports and config folders, pair 1 installed as
// COM1, and the hub's bridge for it (to a port where nobody listens).
struct PlantedWorld {
  PlantedWorld();

  hub::test::HubRig rig;

  fs::path root() const { return rig.stage().root(); }
  fs::path outside() const { return root() / "outside"; }
  fs::path state() const { return rig.stateDir(); }
  fs::path ports() const { return rig.portsDir(); }
  fs::path config() const { return rig.stage().configDir(); }
};

struct Outcome {
  std::optional<int> code;  // nullopt when run in-process
  std::string messages;     // stderr, or the error's text
};

struct PlantedFileRow {
  std::string name;
  std::function<fs::path(const PlantedWorld&)> place;
  bool folder = false;  // the place is a folder of ours rather than a file
  std::function<Outcome(PlantedWorld&)> run;
  std::optional<int> code;
  std::string verb;  // the message says "cannot <verb> <place>: ..."
  // What the message says of a link there.
  std::string linkReason = "it is a symbolic link; remove it";
};

enum class Plant { LinkToMissing, LinkToExisting, OtherUsers };

using PlantedFileCase = std::tuple<PlantedFileRow, Plant>;

class PlantedFile : public testing::TestWithParam<PlantedFileCase> {};

extern const Plant kPlants[3];

// "<row>_<plant>", for the test names.
std::string CaseName(const testing::TestParamInfo<PlantedFileCase>& info);

}  // namespace brisko::test
