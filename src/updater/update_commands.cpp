/*
 * Turns the two commands into calls on an Updater. Both first refuse an install owned by the
 * package manager, then build an updater and fetch the manifest; one reports the release found,
 * the other goes on to install it. Nothing is kept between the two calls, and the updater's errors
 * pass through unchanged.
 */
#include "updater/update_commands.h"

#include "updater/updater.h"

namespace ostrel::updater {

nlohmann::ordered_json to_json(const UpdateInfo& info) {
  nlohmann::ordered_json json;
  json["version"] = info.version;
  // A default-constructed json is null, so the key is present even without notes.
  json["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nlohmann::ordered_json();
  return json;
}

namespace {

base::Result<void> updates_itself(const UpdaterConfig& config) {
  if (config.installed_by_package_manager) {
    return base::fail(base::ErrorCode::other,
                      "ostrel was installed by the package manager; it is updated with it");
  }
  return {};
}

}  // namespace

base::Result<std::optional<UpdateInfo>> check_update(const UpdaterConfig& config) {
  if (auto itself = updates_itself(config); !itself)
    return std::unexpected(itself.error());
  // Tested ahead of build_updater, which looks at the endpoints first and words a missing key
  // differently.
  if (!has_usable_pubkey(config.section)) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "updates are only available in released builds");
  }
  auto updater = build_updater(config);
  if (!updater)
    return std::unexpected(updater.error());
  auto release = updater->check();
  if (!release)
    return std::unexpected(release.error());
  // Two layers: the Result above says whether the check worked, the optional inside it whether it
  // found something newer.
  if (!*release)
    return std::optional<UpdateInfo>();
  return UpdateInfo{(*release)->version, (*release)->notes};
}

base::Result<void> install_update(const UpdaterConfig& config, UpdateHost& host) {
  if (auto itself = updates_itself(config); !itself)
    return itself;
  auto updater = build_updater(config);
  if (!updater)
    return std::unexpected(updater.error());
  // Asked again: what an earlier check found may be stale.
  auto release = updater->check();
  if (!release)
    return std::unexpected(release.error());
  if (!*release)
    return base::fail(base::ErrorCode::other, "ostrel is already up to date");
  return updater->install(**release, host);
}

}  // namespace ostrel::updater
