// The work of the bridge commands "check_update" and "install_update", independent of any
// transport: the bridge's handlers and ostrel-bridge call these with the built-in configuration.
//
// Both block on the network: run them on the worker pool, never on the GUI thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "updater/settings.h"
#include "updater/update_host.h"

namespace ostrel::updater {

// The answer of "check_update" when a newer version is published.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// {"version": …, "notes": … or null}, keys in this order.
nlohmann::ordered_json to_json(const UpdateInfo& info);

// Both fail at once, with "ostrel was installed by the package manager; it is updated with it",
// for an install the package manager owns.
//
// "check_update": std::nullopt when no newer version is published. Without a usable "pubkey" it
// fails with "updates are only available in released builds" before any request.
base::Result<std::optional<UpdateInfo>> check_update(const UpdaterConfig& config);

// "install_update": fetches the manifest again, and fails with "ostrel is already up to date"
// when it offers nothing newer; otherwise downloads, verifies and installs. When it succeeds the
// process ends (through host.relaunch), so a caller normally sees only failures.
base::Result<void> install_update(const UpdaterConfig& config, UpdateHost& host);

}  // namespace ostrel::updater
