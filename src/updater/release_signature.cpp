/*
 * Builds the comment a release is signed with, and checks a signed one by splitting it into words
 * and comparing each with the expected value.
 */
#include "updater/release_signature.h"

#include <vector>

namespace ostrel::updater {

namespace {

// The views point into the caller's text, which must outlive them. Runs of spaces give no empty
// words.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
      break;
    text.remove_prefix(start);
    const auto end = text.find(' ');
    words.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  return words;
}

}  // namespace

std::string release_comment(std::string_view version, std::string_view platform) {
  return "ostrel " + std::string(version) + " " + std::string(platform);
}

base::Result<void> check_release_comment(std::string_view trusted_comment, std::string_view version,
                                         std::string_view platform) {
  const auto words = words_of(trusted_comment);
  // Exactly three words are required, so extra text after the platform fails here too. A comment
  // wrong in both version and platform reports the version.
  if (words.size() != 3 || words[0] != "ostrel" || words[1] != version) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The release is not signed for version " + std::string(version));
  }
  if (words[2] != platform) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The release is not signed for " + std::string(platform));
  }
  return {};
}

}  // namespace ostrel::updater
