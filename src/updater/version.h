// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their order, so that only a
// release newer than the running one is offered.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ostrel::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  // Build metadata is read and dropped: it takes no part in the order.
};

// Reads `text`; an optional leading "v" is accepted, as release tags often carry one.
base::Result<Version> parse_version(std::string_view text);

// The order of semantic versioning: numbers first, then a pre-release sorts before its release,
// identifiers compared one by one (numeric ones as numbers, lower than alphanumeric ones).
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace ostrel::updater
