// Two version texts (split at the first line feed): each reads or fails, and their order is a
// total order: reflexive and antisymmetric.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/version.h"

using namespace ostrel::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  auto a = parse_version(input.substr(0, lf));
  auto b = parse_version(lf == std::string_view::npos ? "" : input.substr(lf + 1));
  if (a && compare_versions(*a, *a) != 0)
    std::abort();
  if (a && b) {
    const std::strong_ordering ab = compare_versions(*a, *b);
    const std::strong_ordering ba = compare_versions(*b, *a);
    if (std::is_lt(ab) != std::is_gt(ba) || std::is_eq(ab) != std::is_eq(ba))
      std::abort();
  }
  return 0;
}
