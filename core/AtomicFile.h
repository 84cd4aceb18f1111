#pragma once
// Whole-file reads and writes, and the atomic replacement of a file in a
// folder of ours: the new text goes to "<name>.new", is flushed to disk,
// renamed over the file, and the rename is flushed through the folder, so
// that after a crash the file is the old one or the new one, whole.

#include <string>
#include <string_view>

#include "SafeFile.h"
#include "UniqueFd.h"

namespace brisko {

// Everything left to read from `fd`. Throws std::system_error
// "cannot read <path>: <OS text>"; `path` serves only that message.
std::string ReadWhole(const UniqueFd& fd, const std::string& path);

// Writes all of `text` to `fd`. Throws std::system_error "cannot write <path>: <OS text>".
void WriteWhole(const UniqueFd& fd, std::string_view text, const std::string& path);

// Replaces the file `name` in `folder` with `text`, created with mode 0600.
// The temporary name is fixed: call it only under a lock that keeps every
// other writer of `name` away (one that a crash left behind is taken over).
// Throws PlantedFileError when something not ours stands at the temporary
// name, std::system_error "cannot <write|flush|replace> <path>: <OS text>";
// the file is then as it was.
void ReplaceAtomically(const OwnFolder& folder, const std::string& name, std::string_view text);

}  // namespace brisko
