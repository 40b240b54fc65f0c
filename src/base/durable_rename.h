// Renames that survive a crash (POSIX only). A rename is an entry of the folder that holds the
// new name, so the folder is flushed after it; the data renamed must have reached the disk before
// (fsync the file, or syncfs the tree), or a crash could leave the new name on empty content.
//
// Thread safety: plain system calls; safe from any thread.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ostrel::base {

// Flushes the entries of `folder` ("." when empty) to the disk. Best effort: it runs after the
// data is safe, so a failure here loses nothing and is not reported.
void sync_folder(const std::filesystem::path& folder);

// rename(2) of `from` to `to` (replacing it), then sync_folder of `to`'s folder. Fails with the
// system's message; not_found when a folder on either path is missing.
Result<void> durable_rename(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ostrel::base
