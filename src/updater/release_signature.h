// What a release's signature must vouch for besides its bytes: the release process signs every
// artefact with the trusted comment "ostrel {version} {platform}", so a genuine old artefact
// cannot be passed off under a newer manifest version (the manifest itself is not signed), nor
// one built for another platform.
//
//   minisign -S -s release.key -m ostrel-0.5.0-linux-x86_64.tar.xz -t "ostrel 0.5.0 linux-x86_64"
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ostrel::updater {

// "ostrel {version} {platform}".
std::string release_comment(std::string_view version, std::string_view platform);

// Fails with "The release is not signed for version {version}" unless `trusted_comment` is
// release_comment(version, platform), or with "The release is not signed for {platform}" when
// only the platform differs.
base::Result<void> check_release_comment(std::string_view trusted_comment, std::string_view version,
                                         std::string_view platform);

}  // namespace ostrel::updater
