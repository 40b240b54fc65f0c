/*
 * Packs bytes into one zstd frame whose header records the content size, so that decompress can
 * allocate the whole output before it unpacks.
 */
#include <zstd.h>

#include <new>
#include <stdexcept>

#include "base/compression.h"

namespace ostrel::base {

std::string compress(std::string_view bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1);
  if (ZSTD_isError(n))  // into a buffer of the bound, only for want of memory
    throw std::bad_alloc();
  out.resize(n);
  // The buffer was sized for the worst case, larger than the input; without this the kept string
  // could hold on to that capacity.
  out.shrink_to_fit();
  return out;
}

std::string decompress(std::string_view packed) {
  const unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
    throw std::runtime_error("not a compressed frame");
  std::string out(size, '\0');
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
  if (ZSTD_isError(n))
    throw std::runtime_error(ZSTD_getErrorName(n));
  return out;
}

}  // namespace ostrel::base
