#pragma once
// An in-memory StoreBackend for tests of the store's rules: it keeps
// sections of named values, can hold a value of another kind than text,
// records every change in order, and fails a chosen write or the commit.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeStore.h"
#include "UserError.h"

namespace brisko::test {

class MemoryStore final : public StoreBackend {
 public:
  struct Value {
    std::string text;
    bool isText = true;
    bool operator==(const Value&) const = default;
  };
  using Values = std::map<std::string, Value, std::less<>>;

  void Put(const std::string& section, const std::string& name, std::string text) {
    sections[section][name] = Value{std::move(text)};
  }
  void PutNonText(const std::string& section, const std::string& name) { sections[section][name] = Value{"", false}; }

  std::optional<std::string> ReadText(std::string_view section, std::string_view name) override {
    const auto values = sections.find(section);
    if (values == sections.end()) return std::nullopt;
    const auto value = values->second.find(name);
    if (value == values->second.end()) return std::nullopt;
    if (!value->second.isText) throw UserError("Invalid data type for '" + std::string(name) + "'");
    return value->second.text;
  }

  void WriteText(std::string_view section, std::string_view name, std::string_view text) override {
    if (failWriteOf == name) throw UserError("Failed to set data for '" + std::string(name) + "'");
    log.push_back("write " + std::string(section) + " " + std::string(name) + "=" + std::string(text));
    sections[std::string(section)][std::string(name)] = Value{std::string(text)};
  }

  // Like a registry key, a section goes with the sections below it.
  void EraseSection(std::string_view section) override {
    log.push_back("erase " + std::string(section));
    const std::string below = std::string(section) + "\\";
    std::erase_if(sections,
                  [&](const auto& entry) { return entry.first == section || entry.first.starts_with(below); });
  }

  void Commit() override {
    if (failCommit) throw UserError("Failed to set data for 'commit'");
    log.emplace_back("commit");
  }

  std::map<std::string, Values, std::less<>> sections;
  std::vector<std::string> log;  // "write Bridges\1 Index=1", "erase Bridges\2", "commit"
  std::optional<std::string> failWriteOf;
  bool failCommit = false;
};

}  // namespace brisko::test
