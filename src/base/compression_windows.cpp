/*
 * Copies the bytes unchanged both ways, so packed and plain text are identical.
 */
#include "base/compression.h"

namespace ostrel::base {

std::string compress(std::string_view bytes) {
  return std::string(bytes);
}

std::string decompress(std::string_view packed) {
  return std::string(packed);
}

}  // namespace ostrel::base
