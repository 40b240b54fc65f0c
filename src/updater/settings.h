// The updater's settings: the "updater" section of the built-in configuration.
//
//   {"endpoints": ["https://…/public/ostrel/latest.json"], "pubkey": "<Base64 of minisign.pub>"}
//
// Both values are fixed when the application is built (CMake cache variables
// OSTREL_UPDATE_ENDPOINT and OSTREL_UPDATE_PUBKEY). Only HTTPS URLs are used; plain-HTTP loopback
// URLs are accepted too when `allow_loopback` is set, which only test builds do.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ostrel::updater {

// What a build allows when it sets nothing else: 256 MiB.
inline constexpr std::uint64_t kDefaultMaxDownloadBytes = 256ull << 20;

struct UpdaterConfig {
  nlohmann::ordered_json section;  // the "updater" section, as JSON
  bool allow_loopback = false;     // accept http://127.x.x.x, http://localhost and http://[::1]
  // The largest artefact downloaded (OSTREL_UPDATE_MAX_BYTES); a larger one is refused.
  std::uint64_t max_download_bytes = kDefaultMaxDownloadBytes;
  // Installed by the system's package manager, which updates it: no check asks the network.
  bool installed_by_package_manager = false;
};

// The configuration this build was made with, for the running program. A test build
// (OSTREL_UPDATE_ALLOW_LOOPBACK=ON) lets the environment variables OSTREL_TEST_UPDATE_ENDPOINT and
// OSTREL_TEST_UPDATE_PUBKEY stand in for the release settings; other builds ignore them.
UpdaterConfig builtin_updater_config();

// The running version, a semantic version ("0.4.0"): base::build::kVersion.
std::string_view running_version();

// True when the section has a "pubkey" that is a string with more than white space in it: the
// test "check_update" makes before it asks anything of the network.
bool has_usable_pubkey(const nlohmann::ordered_json& section);

// Accepts `url` for a request: HTTPS, or plain HTTP to a loopback host when allowed. `what` names
// the URL in the message ("the update endpoint", "the download URL").
base::Result<void> check_url(std::string_view url, bool allow_loopback, std::string_view what);

}  // namespace ostrel::updater
