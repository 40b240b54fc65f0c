/*
 * Turns the list of definitions into indented JSON and back, and decides what happens to a store
 * file that will not load. Loading reads, checks the encoding and parses, in that order; the first
 * step to fail ends in an empty list, after an attempt to set the file aside. A missing file skips
 * all of that. Saving creates the folder if the path names one, builds the text and passes it to
 * the platform's write-and-replace.
 */
#include "catalogue/catalogue_file.h"

#include <array>
#include <iostream>
#include <system_error>
#include <utility>

#include "base/json_reader.h"
#include "base/system_error.h"
#include "base/utf8.h"
#include "catalogue/data_dir.h"

namespace ostrel::catalogue {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

void report(std::ostream& diagnostics, const fs::path& store_path, std::string_view error) {
  diagnostics << "ostrel: could not read " << store_path.string() << ": " << error << std::endl;
}

// Keeps an exact copy of an unreadable catalogue beside it; answers whether it could.
bool copy_aside(std::ostream& diagnostics, const fs::path& store_path) {
  if (auto copied = detail::copy_replacing(store_path, broken_path_for(store_path)); !copied) {
    diagnostics << "ostrel: could not copy " << store_path.string() << " to "
                << broken_path_for(store_path).string() << ": " << copied.error().message
                << std::endl;
    // Loading still goes on with an empty list; the false keeps the notice from claiming that a
    // copy exists.
    return false;
  }
  return true;
}

// Gives bare file names, while the line written by report carries the full path.
std::string notice_text(const fs::path& store_path, bool kept, std::string_view error) {
  std::string text = store_path.filename().string() + " could not be read";
  if (kept)
    text += " and was kept as " + broken_path_for(store_path).filename().string();
  return text + ": " + std::string(error);
}

}  // namespace

fs::path temp_path_for(const fs::path& store_path) {
  fs::path p = store_path;
  // Appends to the file name itself, where /= would add a path component: "data/commands.json"
  // becomes "data/commands.json.tmp", in the same folder as the file it will replace.
  p += ".tmp";
  return p;
}

fs::path broken_path_for(const fs::path& store_path) {
  fs::path p = store_path;
  p += ".broken";
  return p;
}

std::string store_text(const std::vector<CommandDef>& defs) {
  nlohmann::ordered_json root{{"version", 1}, {"commands", to_json(defs)}};
  // By default dump throws on invalid UTF-8; with replace it writes U+FFFD in place of the bad
  // bytes, so a save is not stopped by them.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Result<std::vector<CommandDef>> parse_store(std::string_view text) {
  static constexpr std::array<std::string_view, 1> kFields = {"commands"};
  return base::read_json<std::vector<CommandDef>>(
      text, base::JsonPlace::line_column,
      [](base::JsonReader& reader) -> base::Result<std::vector<CommandDef>> {
        std::vector<CommandDef> defs;
        auto ok = reader.read_struct("struct StoreIn", kFields, [&](std::size_t) {
          return reader.read_seq([&]() -> base::Result<void> {
            auto def = read_command_def(reader);
            if (!def)
              return std::unexpected(def.error());
            defs.push_back(std::move(*def));
            return {};
          });
        });
        // One bad definition fails the whole text: the entries collected before it are dropped
        // with defs.
        if (!ok)
          return std::unexpected(ok.error());
        return defs;
      });
}

namespace {

std::vector<CommandDef> read_or_set_aside(const fs::path& store_path, std::ostream& diagnostics,
                                          std::string* notice) {
  // Cleared first, so that a string used for an earlier load does not keep its old notice when
  // this file is fine or missing.
  if (notice != nullptr)
    notice->clear();
  // The kept argument is worked out before the body runs, so a "could not copy" line comes before
  // the "could not read" line.
  auto unreadable = [&](bool kept, std::string_view error) {
    report(diagnostics, store_path, error);
    if (notice != nullptr)
      *notice = notice_text(store_path, kept, error);
    return std::vector<CommandDef>();
  };
  auto text = detail::read_file(store_path);
  if (!text) {
    if (text.error().code == base::ErrorCode::not_found)
      return {};
    // What we cannot read we cannot copy; move it aside so that the next save keeps it.
    std::error_code ec;
    // With an error_code a failed lookup answers false instead of throwing, and the && then leaves
    // whatever is there unmoved.
    bool kept = fs::is_regular_file(store_path, ec) &&
                detail::move_replacing(store_path, broken_path_for(store_path)).has_value();
    return unreadable(kept, text.error().message);
  }
  // Checked before parsing, so a wrong encoding is reported as such and not as a syntax error.
  if (!base::is_valid_utf8(*text))
    return unreadable(copy_aside(diagnostics, store_path), kNotUtf8);
  auto defs = parse_store(*text);
  if (!defs)
    return unreadable(copy_aside(diagnostics, store_path), defs.error().message);
  return std::move(*defs);
}

}  // namespace

std::vector<CommandDef> load_catalogue(const fs::path& store_path, std::ostream& diagnostics,
                                       std::string* notice) {
  std::vector<CommandDef> defs = read_or_set_aside(store_path, diagnostics, notice);
  // Having no temporary file is the normal case, and a failed removal does not affect the list
  // already loaded.
  std::error_code ignored;
  fs::remove(temp_path_for(store_path), ignored);
  return defs;
}

std::vector<CommandDef> load_catalogue(const fs::path& store_path) {
  return load_catalogue(store_path, std::cerr);
}

base::Result<void> save_catalogue(const fs::path& store_path, const std::vector<CommandDef>& defs) {
  // A bare name such as "commands.json" has an empty parent path, so there is no folder to create.
  if (fs::path folder = store_path.parent_path(); !folder.empty()) {
    if (auto made = create_data_dir(folder); !made)
      return made;
  }
  return save_file(store_path, store_text(defs));
}

base::Result<void> save_file(const fs::path& target, std::string_view content) {
  return detail::write_and_replace(target, temp_path_for(target), content);
}

}  // namespace ostrel::catalogue
