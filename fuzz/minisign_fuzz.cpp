// A public key and a signature as the build and the update endpoint give them (Base64 texts), and
// the data they claim to sign: the input is "key\nsignature\ndata". A signature that verifies
// fails once the data changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "updater/minisign.h"

using namespace ostrel::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::string_view key_text = input.substr(0, first);
  const std::string_view rest = first == std::string_view::npos ? "" : input.substr(first + 1);
  const std::size_t second = rest.find('\n');
  const std::string_view signature_text = rest.substr(0, second);
  const std::string_view signed_data =
      second == std::string_view::npos ? "" : rest.substr(second + 1);

  auto key = parse_public_key(key_text);
  (void)parse_signature(signature_text);
  if (!key)
    return 0;
  std::vector<std::uint8_t> bytes(signed_data.begin(), signed_data.end());
  if (!verify_signature(bytes, signature_text, *key) || bytes.empty())
    return 0;
  // A signature that holds must fail for data changed in one bit.
  bytes.back() ^= 1;
  if (verify_signature(bytes, signature_text, *key))
    std::abort();
  return 0;
}
