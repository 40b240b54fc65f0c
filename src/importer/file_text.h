// The whole text of a small file a scan reads (package.json, a Procfile, the ssh config).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::importer {

// None when the file does not exist or cannot be read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace ostrel::importer
