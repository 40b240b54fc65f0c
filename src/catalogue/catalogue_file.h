// The catalogue file "commands.json": its read and written forms, loading at start-up (an
// unreadable file is set aside, never lost) and the atomic save.
//
// Written form: {"version": 1, "commands": [...]} indented by two spaces, keys in their fixed
// order, no line break after the final "}". Read form (`StoreIn`): only "commands" is read; other
// keys are skipped; an absent "commands" is an empty list.
//
// Thread safety: the functions keep no state; callers serialise saves of one file (Catalogue
// does, under its lock).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalogue/command_def.h"

namespace ostrel::catalogue {

// The file's text for `defs`.
std::string store_text(const std::vector<CommandDef>& defs);

// The definitions in a file's text; a failure carries the reader's message with its place, e.g.
// "EOF while parsing a value at line 1 column 0".
base::Result<std::vector<CommandDef>> parse_store(std::string_view text);

// The catalogue at start-up; never fails. No file: an empty list, silently. A file that cannot be
// parsed, or that is not UTF-8: an exact copy goes to "commands.json.broken" (replacing an older
// one), one line "ostrel: could not read {path}: {error}" goes to `diagnostics`, and the list is
// empty. A regular file that exists but cannot be read (no permission, an I/O error) is reported
// the same way and moved to "commands.json.broken", so that the next save cannot overwrite what
// we could not read; anything else in the way (a folder) is reported and left alone. A
// "commands.json.tmp" left by a save that never finished is removed once that is decided: it never
// holds a state of the catalogue that was reported saved.
//
// `notice`, when given, receives the same news for the user, once the file has been dealt with:
// "commands.json could not be read and was kept as commands.json.broken: {error}", or without
// the "and was kept as …" part when nothing could be set aside; empty when the file was fine.
std::vector<CommandDef> load_catalogue(const std::filesystem::path& store_path,
                                       std::ostream& diagnostics, std::string* notice = nullptr);
std::vector<CommandDef> load_catalogue(const std::filesystem::path& store_path);

// Writes `defs` to "commands.json.tmp" beside `store_path` (creating the folder and its parents,
// as create_data_dir does), flushes it to the disk and renames it over `store_path` in one step
// (save_file), so that a reader only ever sees a complete old or new file. A failure returns the
// system's message ending in " (os error N)" and leaves the temporary file where it is.
base::Result<void> save_catalogue(const std::filesystem::path& store_path,
                                  const std::vector<CommandDef>& defs);

// Writes `content` to `target` + ".tmp", flushes it to the disk and renames it over `target` in one
// step. The file keeps the mode of the `target` it replaces; a new one is readable and writable
// by the user alone. A failure returns the system's message and leaves the temporary file.
base::Result<void> save_file(const std::filesystem::path& target, std::string_view content);

// The other two files of the data directory.
std::filesystem::path temp_path_for(const std::filesystem::path& store_path);
std::filesystem::path broken_path_for(const std::filesystem::path& store_path);

// Platform file operations, one implementation per platform (catalogue_file_posix.cpp,
// catalogue_file_windows.cpp).
namespace detail {

// The whole file; ErrorCode::not_found when it does not exist.
base::Result<std::string> read_file(const std::filesystem::path& path);

// Copies `from` to `to`, replacing an existing `to`.
base::Result<void> copy_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Writes `content` to `temp`, flushes it to the disk, then replaces `target` with it in one step.
// On POSIX the file gets the mode of the `target` it replaces, or 0600 when there is none.
base::Result<void> write_and_replace(const std::filesystem::path& target,
                                     const std::filesystem::path& temp, std::string_view content);

// Renames `from` to `to`, replacing what is there.
base::Result<void> move_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

}  // namespace detail
}  // namespace ostrel::catalogue
