#pragma once
// The bridge store: every bridge slot and the last started hub command, kept
// as sections of named text values behind a narrow backend.
//
// Section "Bridges\<n>" holds slot n (1 to 10), a text value per field of
// the record (BridgeRec.h) but EditFlag, named and written as the table of
// stored values in BridgeStore.cpp says; a value that is missing or does not
// convert reads as NewBridgeDefaults() has it, but for Index, which reads
// as 1. The root section "" holds "command". Only the backend knows where
// the values live (the registry on Windows, an INI file on Linux).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "BridgeRec.h"

namespace brisko {

// The operations the store needs of its backend. Sections are written with
// backslashes, as "Bridges\4"; "" is the root.
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;

  // The value's text; nullopt when the section or the value is missing. A
  // value that holds no data reads as "". A value of another kind than text
  // throws UserError "Invalid data type for '<name>'".
  virtual std::optional<std::string> ReadText(std::string_view section, std::string_view name) = 0;

  // Throws UserError "Failed to create key <section>" or
  // "Failed to set data for '<name>'" when the write cannot be made.
  virtual void WriteText(std::string_view section, std::string_view name, std::string_view text) = 0;

  // Removes the section with its values and subsections; nothing when missing.
  virtual void EraseSection(std::string_view section) = 0;

  // Makes the writes so far durable; throws UserError naming a value of
  // them when that fails. Called once at the end of every save.
  virtual void Commit() = 0;
};

// What a load found. When it stopped on an error, the slots that it did not
// read whole are `unread`: a save must neither write nor erase their
// sections, and the add flow must not hand them out.
struct LoadOutcome {
  SlotSet unread;
  std::optional<std::string> error;
};

// Reads sections 1 to 10 into slots 1 to 10 (expected clear) and calls
// `onLoaded(n)` for each slot filled, in ascending order. Stops at the
// first UserError of the backend and returns its text in `error`: the slots
// filled before it keep their contents, the failing slot is cleared whole,
// and it and every slot after it are `unread`. Other exceptions pass through.
LoadOutcome LoadBridges(StoreBackend& store, TBridgeSlots& slots, const std::function<void(int)>& onLoaded);

// Writes every slot with Port >= 1, and every slot in `kept` whatever its
// Port, to its section and erases the sections of the others, skipping
// `unread`; then commits. Values of other names in a written section and
// sections outside 1 to 10 are left alone. Throws UserError on failure.
void SaveBridges(StoreBackend& store, const TBridgeSlots& slots, const SlotSet& unread, const SlotSet& kept = {});

// The stored hub parameter text; "" when none was stored. Throws UserError
// "Invalid data type for 'command'" when the value is not text.
std::string ReadHubCommand(StoreBackend& store);

// Stores `params` as the root value "command" and commits.
void WriteHubCommand(StoreBackend& store, std::string_view params);

}  // namespace brisko
