// One command definition as the page sends it: read, normalised for saving, and written back in
// the form that reads back as the same definition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "catalogue/command_def.h"

using namespace ostrel::catalogue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ostrel::base::is_valid_utf8(text))
    return 0;
  auto def = command_def_from_json(text);
  if (!def)
    return 0;
  auto saved = normalise_for_save(*def);
  if (!saved)
    return 0;
  auto again = command_def_from_json(to_compact_json(*saved));
  if (!again || *again != *saved)
    std::abort();
  // Not idempotent by design: a name derived from the command may end in white space, which the
  // next save trims.
  return 0;
}
