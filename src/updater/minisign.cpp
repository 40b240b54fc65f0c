/*
 * Decodes minisign keys and signatures into fixed-size values and checks them with libsodium.
 * Parsing only establishes the format; a Signature, its trusted comment included, proves nothing
 * until verify_signature has succeeded. Large data can be fed to Blake2bHasher in pieces and its
 * hash given to the first verify_signature, while the second overload does parsing, hashing and
 * checking in one call for data in memory.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::updater {

namespace {

constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// 42 bytes for a key line and 74 for a signature line. The parsers compare against these before
// they copy at fixed offsets.
constexpr std::size_t kKeyLineSize = 2 + 8 + 32;        // algorithm, key id, key
constexpr std::size_t kSignatureLineSize = 2 + 8 + 64;  // algorithm, key id, signature

// The function-local static runs sodium_init once, even when threads arrive together. A failure is
// remembered as well and is not retried.
bool ensure_sodium() {
  // sodium_init is safe to call again and from several threads; it answers 1 when already done.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view text) {
  // The cast matters because isspace is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  text = trim(text);
  // Room for three bytes per four characters, plus three for an incomplete last group. A key line
  // of 56 characters gets 45 bytes and uses 42; resize then cuts the buffer to the decoded length.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so `end` must be compared with the end of the text to refuse trailing junk. Empty
  // text decodes to no bytes, which is why callers check the size.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The views point into `text`, so the caller must keep it alive. Blank lines inside the text are
// kept, but a final newline adds no extra line, so a four-line file gives four entries with or
// without one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos)
      break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

base::Result<PublicKey> parse_public_key(std::string_view base64_text) {
  const auto bad = [] {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The update public key is not a minisign public key");
  };
  const auto decoded = decode_base64(base64_text);
  if (!decoded)
    return bad();
  // The setting is the whole key file; its key line is the one that is not a comment.
  std::optional<std::vector<std::uint8_t>> line;
  // A decoded size of 42 means the setting was the bare key line. A whole key file cannot be
  // mistaken for it, since its key line alone takes 56 characters.
  if (decoded->size() == kKeyLineSize) {
    line = decoded;
  } else {
    const std::string file = as_text(*decoded);
    for (const auto candidate : lines_of(file)) {
      // Only the first line that is neither blank nor a comment is tried; if it does not decode,
      // the key is refused.
      if (!trim(candidate).empty() && !candidate.starts_with("untrusted comment:")) {
        line = decode_base64(candidate);
        break;
      }
    }
  }
  // Public keys carry "Ed" whichever of the two algorithms a signature uses, so "ED" is not
  // accepted here.
  if (!line || line->size() != kKeyLineSize || (*line)[0] != 'E' || (*line)[1] != 'd')
    return bad();
  PublicKey key;
  // The key id fills bytes 2 to 9 and the key bytes 10 to 41, all within the length checked above.
  std::copy_n(line->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(line->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

base::Result<Signature> parse_signature(std::string_view signature_base64) {
  const auto bad = [](std::string why) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The update signature is not a minisign signature: " + why);
  };
  const auto decoded = decode_base64(signature_base64);
  if (!decoded)
    return bad("it is not Base64 text");
  const std::string file = as_text(*decoded);
  const auto lines = lines_of(file);
  // The count comes first so that lines[0] to lines[3] exist. Lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:"))
    return bad("it does not have the four lines of a signature file");
  const auto signature_line = decode_base64(lines[1]);
  if (!signature_line || signature_line->size() != kSignatureLineSize)
    return bad("its signature line is malformed");
  if (!lines[2].starts_with(kTrustedPrefix))
    return bad("its trusted comment is missing");
  const auto global_signature = decode_base64(lines[3]);
  if (!global_signature || global_signature->size() != crypto_sign_BYTES)
    return bad("its trusted comment signature is malformed");

  const std::uint8_t* algorithm = signature_line->data();
  // The case of the second letter decides what verify_signature checks: "ED" the hash, "Ed" the
  // data itself.
  const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
  const bool legacy = algorithm[0] == 'E' && algorithm[1] == 'd';
  if (!prehashed && !legacy)
    return bad("its algorithm is not supported");

  Signature signature;
  signature.prehashed = prehashed;
  std::copy_n(signature_line->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(signature_line->begin() + 10, signature.signature.size(),
              signature.signature.begin());
  // Kept character for character after the prefix, because the comment is itself signed and
  // trimming it would make verification fail. The copy also frees the result from `file`, which
  // ends with this function.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global_signature->begin(), signature.comment_signature.size(),
              signature.comment_signature.begin());
  return signature;
}

Blake2bHasher::Blake2bHasher() {
  ensure_sodium();
  // No key is used. The 64-byte output length set here must equal the size given to
  // crypto_generichash_final in finish.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2bHasher::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(&state_, piece.data(), piece.size());
}

// Ends the hash: libsodium does not allow the state to be updated or finished again afterwards.
Blake2b512 Blake2bHasher::finish() {
  Blake2b512 hash{};
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}

base::Result<void> verify_signature(const Signature& signature, const PublicKey& key,
                                    const Blake2b512& hash, std::span<const std::uint8_t> data) {
  if (!ensure_sodium())
    return base::fail(base::ErrorCode::other, "The signature verifier could not be initialised");
  // Key ids are plain bytes in both files, so a match proves nothing; the comparison gives a wrong
  // key its own message before the real check.
  if (signature.key_id != key.key_id) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The signature was created with a different key than the one provided");
  }
  // Only one of the two inputs is used, so `data` may be empty for a prehashed signature, and
  // `hash` has no effect on a legacy one.
  const std::span<const std::uint8_t> message = signature.prehashed ? std::span(hash) : data;
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return base::fail(base::ErrorCode::invalid_argument, std::string(kVerificationFailed));
  }

  // The trusted comment is signed together with the signature it stands under.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed directly by the comment: a 30-character
  // comment makes 94 bytes. This binds the comment to its signature, so one taken from another
  // release's file does not verify.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.comment_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return base::fail(base::ErrorCode::invalid_argument, std::string(kVerificationFailed));
  }
  return {};
}

base::Result<Signature> verify_signature(std::span<const std::uint8_t> data,
                                         std::string_view signature_base64, const PublicKey& key) {
  auto signature = parse_signature(signature_base64);
  if (!signature)
    return signature;
  Blake2bHasher hasher;
  hasher.update(data);
  // The hash is computed for legacy signatures too, where it goes unused. Passing both inputs
  // leaves the choice to the other overload.
  if (auto verified = verify_signature(*signature, key, hasher.finish(), data); !verified)
    return std::unexpected(verified.error());
  return signature;
}

}  // namespace ostrel::updater
