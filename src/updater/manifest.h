// The release manifest: the JSON document at the update endpoint.
//
//   {"version": "0.5.0", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of the .minisig>"}}}
//
// A manifest may give "url" and "signature" at its top level instead of "platforms".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/version.h"

namespace ostrel::updater {

// What the manifest offers this platform.
struct Release {
  std::string version;               // as written in the manifest
  Version parsed_version;            // the same, read
  std::optional<std::string> notes;  // absent or null in the manifest: no notes
  std::string url;                   // where the artefact is
  std::string signature;             // the artefact's minisign signature, Base64 text
};

// This system and architecture: "linux-x86_64". Releases are signed for it (the trusted comment
// "ostrel {version} {platform}").
std::string platform_name();

// The keys looked up in "platforms", in order: platform_name(), then the same with each installer
// kind this platform installs ("linux-x86_64-bundle").
std::vector<std::string> platform_keys();

// Reads a manifest and picks the entry of the first of `keys` that it has.
base::Result<Release> parse_manifest(std::string_view json_text,
                                     const std::vector<std::string>& keys);

}  // namespace ostrel::updater
