/*
 * Converts OEM bytes to UTF-8 by way of UTF-16, asking MultiByteToWideChar first for the length
 * and then for the text; empty input makes the first call return 0 and so yields no value.
 */
#include "winproc/oem.h"

#include <windows.h>

#include "base/wide_string.h"

namespace ostrel::winproc {

std::optional<std::string> decode_oem(std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, nullptr, 0);
  if (size < 1)
    return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, wide.data(), size);
  return base::from_wide(wide);
}

}  // namespace ostrel::winproc
