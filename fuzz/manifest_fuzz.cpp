// The release manifest from the update endpoint: read, and a release it offers has a version that
// reads on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/manifest.h"

using namespace ostrel::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> keys = platform_keys();
  auto release = parse_manifest(text, keys);
  if (!release)
    return 0;
  auto version = parse_version(release->version);
  if (!version || compare_versions(*version, release->parsed_version) != 0)
    std::abort();
  return 0;
}
