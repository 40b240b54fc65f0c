/*
 * Parses semantic versions and orders them. The parser cuts the text from the outside in: a
 * leading "v", then build metadata, then the pre-release, which leaves the three numbers. The
 * comparison works on the parsed fields and relies on the parser having refused numeric
 * identifiers with leading zeros.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace ostrel::updater {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits only, no leading zero unless it is "0".
bool read_number(std::string_view text, std::uint64_t& out) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
    return false;
  // A number beyond 64 bits is refused, not wrapped: 18446744073709551616 makes from_chars report
  // an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers' checks on each part then refuse them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos)
      return parts;
    text.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  // "9" sorts before "10" by length, and "10" before "11" as text. Nothing is converted, so
  // identifiers too long for 64 bits still compare correctly.
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer one is the larger number.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

base::Result<Version> parse_version(std::string_view text) {
  const auto bad = [&] {
    return base::fail(base::ErrorCode::invalid_argument,
                      "`" + std::string(text) + "` is not a semantic version");
  };
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v')
    rest.remove_prefix(1);
  // Build metadata must go first because it may hold dashes: in "1.0.0+a-b", looking for a dash
  // first would take "b" for a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(rest.substr(plus + 1), '.')) {
      if (!valid_identifier(part))
        return bad();
    }
    rest = rest.substr(0, plus);
  }
  Version version;
  // Only the first dash separates: "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(rest.substr(dash + 1), '.')) {
      // "01" is refused, while "0" and "0a" pass.
      if (!valid_identifier(part) || (all_digits(part) && part.size() > 1 && part[0] == '0'))
        return bad();
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto numbers = split(rest, '.');
  if (numbers.size() != 3 || !read_number(numbers[0], version.major) ||
      !read_number(numbers[1], version.minor) || !read_number(numbers[2], version.patch)) {
    return bad();
  }
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (const auto c = a.major <=> b.major; c != 0)
    return c;
  if (const auto c = a.minor <=> b.minor; c != 0)
    return c;
  if (const auto c = a.patch <=> b.patch; c != 0)
    return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() <=> b.prerelease.empty();
  const auto common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0)
      return c;
  }
  // With all shared identifiers equal, the longer list is the newer: "1.0.0-alpha" sorts before
  // "1.0.0-alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace ostrel::updater
