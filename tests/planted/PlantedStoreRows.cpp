// The store's rows of the planted-file table: its file and its folder,
// written through the backend as the manager's save writes them.
#include "PlantedFile.h"
#include "SettingsStore.h"
#include "StoreFile.h"
#include "UserError.h"

namespace brisko::test {
namespace {

Outcome SaveAValue(PlantedWorld& world) {
  world.rig.stage().ApplyEnvironment();
  try {
    const auto store = OpenSettingsStore();
    store->WriteText("Bridges\\1", "Port", "9761");
    store->Commit();
  } catch (const UserError& error) {
    return {std::nullopt, error.what()};
  }
  return {std::nullopt, "saved"};
}

// Takes the writers' lock that every change of the bridges holds.
Outcome LockTheStore(PlantedWorld& world) {
  world.rig.stage().ApplyEnvironment();
  try {
    StoreFile store(SettingsStorePath, OpenSettingsStore);
    store.LockForWriting();
  } catch (const std::runtime_error& error) {
    return {std::nullopt, error.what()};
  }
  return {std::nullopt, "locked"};
}

fs::path StoreFolder(const PlantedWorld& world) { return world.config() / "Halvern"; }

const PlantedFileRow kStoreRows[] = {
    {"store_file", [](const PlantedWorld& w) { return StoreFolder(w) / "Brisko Manager.conf"; }, false, SaveAValue,
     std::nullopt, "replace"},
    {"store_folder", StoreFolder, true, SaveAValue, std::nullopt, "open"},
    {"store_writers_lock", [](const PlantedWorld& w) { return StoreFolder(w) / "Brisko Manager.conf.writers"; },
     false, LockTheStore, std::nullopt, "open"},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Store, PlantedFile, testing::Combine(testing::ValuesIn(kStoreRows), testing::ValuesIn(kPlants)),
                         CaseName);

}  // namespace brisko::test
