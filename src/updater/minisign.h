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

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace ostrel::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

base::Result<PublicKey> parse_public_key(std::string_view base64_text);

// Succeeds only when `signature_base64` is a good signature of `data` made with `key`, and its
// trusted comment is intact.
base::Result<void> verify_signature(std::span<const std::uint8_t> data,
                                    std::string_view signature_base64, const PublicKey& key);

}  // namespace ostrel::updater
