// A catalogue file: read, written, and read back as the same list; writing that again gives the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "catalogue/catalogue_file.h"

using namespace ostrel::catalogue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ostrel::base::is_valid_utf8(text))
    return 0;  // load_catalogue sets such a file aside before reading it
  auto defs = parse_store(text);
  if (!defs)
    return 0;
  const std::string written = store_text(*defs);
  auto back = parse_store(written);
  if (!back || *back != *defs || store_text(*back) != written)
    std::abort();
  return 0;
}
