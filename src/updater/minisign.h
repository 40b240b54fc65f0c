// Verifies minisign signatures (Ed25519, via libsodium).
//
// A public key is the Base64 text of a minisign public-key file (its comment line and its key
// line); the bare key line is accepted too. A signature is the Base64 text of a .minisig file: an
// untrusted comment, the signature line, the trusted comment and the trusted comment's own
// signature. Both algorithms are accepted: "ED", which signs the BLAKE2b-512 hash of the data, and
// the legacy "Ed", which signs the data itself.
//
// Thread safety: free functions on values; safe from any thread.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ostrel::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

base::Result<PublicKey> parse_public_key(std::string_view base64_text);

// A .minisig file, read but not yet verified.
struct Signature {
  bool prehashed = true;  // "ED": signs the BLAKE2b-512 hash; "Ed": the data itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> comment_signature{};
};

base::Result<Signature> parse_signature(std::string_view signature_base64);

using Blake2b512 = std::array<std::uint8_t, 64>;

// The hash a prehashed signature signs, fed piece by piece.
class Blake2bHasher {
 public:
  Blake2bHasher();
  void update(std::span<const std::uint8_t> piece);
  Blake2b512 finish();

 private:
  crypto_generichash_state state_;
};

// Succeeds only when `signature` was made with `key` over the data whose hash is `hash` (for a
// prehashed signature) or whose bytes are `data` (for a legacy one; pass the bytes only then), and
// its trusted comment is intact.
base::Result<void> verify_signature(const Signature& signature, const PublicKey& key,
                                    const Blake2b512& hash, std::span<const std::uint8_t> data);

// parse_signature and verify_signature for data held in memory; answers the verified signature.
base::Result<Signature> verify_signature(std::span<const std::uint8_t> data,
                                         std::string_view signature_base64, const PublicKey& key);

}  // namespace ostrel::updater
