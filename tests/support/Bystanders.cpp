#include "Bystanders.h"

#include <fstream>
#include <stdexcept>

#include "ServingHub.h"
#include "Spawn.h"

namespace brisko::test {

namespace {

// A copy of sleep under the hub's name.
pid_t StartNamesake(const fs::path& folder, const std::string& hubName) {
  fs::create_directories(folder);
  fs::copy_file("/bin/sleep", folder / hubName, fs::copy_options::overwrite_existing);
  return SpawnDetached({{(folder / hubName).string(), "600"}, folder.string(), false});
}

// The fake tool, serving `ports` as a hub does, under the hub's name in a driver folder of its own.
pid_t StartOtherHub(const fs::path& folder, const std::string& hubName, const fs::path& ports) {
  const fs::path hub = folder / hubName;
  fs::create_directories(folder);
  fs::copy_file(BRISKO_FAKE_TOOL_PATH, hub, fs::copy_options::overwrite_existing);
  std::ofstream(hub.string() + ".behaviour") << "serve\n";
  const pid_t pid =
      SpawnDetached({{hub.string()}, folder.string(), false}, {std::nullopt, {"BRISKO_PORTS_DIR=" + ports.string()}});
  if (!WaitUntil([&] { return FindServingHub(ports.string()) == pid; })) {
    throw std::runtime_error("the hub of another ports folder does not serve");
  }
  return pid;
}

}  // namespace

Bystanders::Bystanders(const StagedInstall& stage, const std::string& hubName)
    : otherPorts_(stage.root() / "other ports"),
      namesake_(StartNamesake(stage.root() / "elsewhere", hubName)),
      otherHub_(StartOtherHub(stage.root() / "other driver", hubName, otherPorts_)) {}

}  // namespace brisko::test
