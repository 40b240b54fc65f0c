/*
 * Reads a file's bytes unchanged into a string; an empty file gives an empty string, not none.
 */
#include "importer/file_text.h"

#include <fstream>
#include <sstream>

namespace ostrel::importer {

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ostrel::importer
