/*
 * Checks signature verification and public key parsing against real keys and signatures made
 * during the test. The fixture creates two key pairs in a scratch directory: data is signed with
 * one of them and verified with the release key. To build damaged input, a signature is decoded
 * from Base64 to its .minisig text, edited, and encoded again. Each refusal is matched against its
 * message, so a wrong key, a failed verification and malformed text stay distinguishable.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace ostrel::updater {
namespace {

using testing::base64;
using testing::Bytes;
using testing::ScratchDir;
using testing::SigningKey;
using testing::to_bytes;

class MinisignTest : public ::testing::Test {
 protected:
  // Declared first because members are initialised in this order and both keys need the
  // directory's path; it is also destroyed last.
  ScratchDir dir_;
  SigningKey release_key_{dir_.path(), "release"};
  SigningKey other_key_{dir_.path(), "other"};
  Bytes data_ = to_bytes("the new program\n");

  PublicKey key() const {
    auto key = parse_public_key(release_key_.pubkey_setting());
    // ASSERT cannot be used in a function that returns a value, so a failed parse is recorded here
    // and an empty key is returned.
    EXPECT_TRUE(key.has_value()) << key.error().message;
    return key.value_or(PublicKey{});
  }

  // The .minisig text behind a "signature" value, and back.
  static std::string decoded(const std::string& signature) {
    // Base64 turns four characters into at most three bytes, so a buffer as long as the input is
    // enough; it is cut to the decoded length below.
    std::string text(signature.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), signature.data(),
                      signature.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    text.resize(length);
    return text;
  }
  static std::string encoded(const std::string& text) { return base64(to_bytes(text)); }
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const auto signature = release_key_.sign(data_, legacy);
    // The signature line is the second one, and its first two characters reveal the algorithm. 'E'
    // followed by 'd' (0x45 0x64) gives the six-bit groups 17 and 22, R and W; with 'D' (0x44) the
    // second group is 20, U.
    EXPECT_EQ(decoded(signature).substr(decoded(signature).find('\n') + 1, 2),
              legacy ? "RW" : "RU");  // "Ed" and "ED" in Base64
    const auto verified = verify_signature(data_, signature, key());
    EXPECT_TRUE(verified.has_value()) << verified.error().message;
  }
}

TEST_F(MinisignTest, RefusesChangedDataAnotherKeyAndAChangedTrustedComment) {
  const auto signature = release_key_.sign(data_);
  Bytes changed = data_;
  // Flips the lowest bit of the last byte, so the length stays the same and only the content
  // differs.
  changed.back() ^= 1;

  std::string minisig = decoded(signature);
  // The search text is 18 characters long, so this is where the comment itself starts. Its leading
  // newline keeps the search from matching inside "untrusted comment: " on the first line.
  const auto comment = minisig.find("\ntrusted comment: ") + 18;
  minisig.insert(comment, "x");

  struct Case {
    const char* name;
    Bytes data;
    std::string signature;
    const char* message;
  };
  const Case kCases[] = {
      {"changed data", changed, signature, "The signature verification failed"},
      {"changed data, legacy", changed, release_key_.sign(data_, true),
       "The signature verification failed"},
      {"other key", data_, other_key_.sign(data_),
       "The signature was created with a different key than the one provided"},
      {"changed trusted comment", data_, encoded(minisig), "The signature verification failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto verified = verify_signature(c.data, c.signature, key());
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message, c.message);
  }
}

TEST_F(MinisignTest, RefusesWhatIsNoSignature) {
  const std::string good = decoded(release_key_.sign(data_));
  const std::string kNotASignature = "The update signature is not a minisign signature: ";
  struct Case {
    std::string signature;
    std::string message;
  };
  // The last case has the right four lines, but AAAA decodes to only three bytes, far fewer than a
  // signature needs.
  const Case kCases[] = {
      {"%%%", kNotASignature + "it is not Base64 text"},
      {encoded("hello"), kNotASignature + "it does not have the four lines of a signature file"},
      {encoded(good.substr(0, good.find("trusted comment"))),
       kNotASignature + "it does not have the four lines of a signature file"},
      {encoded("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
       kNotASignature + "its signature line is malformed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signature);
    const auto verified = verify_signature(data_, c.signature, key());
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message, c.message);
  }
}

TEST_F(MinisignTest, ReadsTheKeyFileOrItsBareKeyLine) {
  const std::string file = decoded(release_key_.pubkey_setting());
  // A minisign public key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  // In Base64 that is 42 / 3 * 4 = 56 characters, without padding.
  const std::string line = file.substr(file.find('\n') + 1, 56);
  const auto signature = release_key_.sign(data_);
  // The same key in three forms: the whole key file in Base64, its bare key line, and that line
  // with white space around it.
  for (const auto& setting : {release_key_.pubkey_setting(), line, "  " + line + "\n"}) {
    SCOPED_TRACE(setting);
    const auto key = parse_public_key(setting);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_TRUE(verify_signature(data_, signature, *key).has_value());
  }
  // Being valid Base64 is not enough, and neither is a key file that ends after its comment line.
  for (const std::string& setting :
       std::vector<std::string>{"", "not base64!", "aGVsbG8=", encoded("untrusted comment: x\n")}) {
    SCOPED_TRACE(setting);
    const auto key = parse_public_key(setting);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().message, "The update public key is not a minisign public key");
  }
}

}  // namespace
}  // namespace ostrel::updater
