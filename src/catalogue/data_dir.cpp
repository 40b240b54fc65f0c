#include "catalogue/data_dir.h"

#include <cstdlib>

namespace ostrel::catalogue {

base::Result<std::filesystem::path> resolve_data_dir() {
  if (const char* dir = std::getenv("OSTREL_DATA_DIR"))
    return std::filesystem::path(dir);
  auto root = user_data_root();
  if (!root)
    return root;
  return *root / kAppIdentifier;
}

std::filesystem::path store_path_in(const std::filesystem::path& data_dir) {
  return data_dir / kStoreFileName;
}

}  // namespace ostrel::catalogue
