/*
 * Connects the two update commands to the updater. Both handlers share one settings object, and
 * "install_update" also needs the host application, which may be null.
 */
#include <utility>

#include "bridge/handlers_update.h"
#include "updater/update_commands.h"

namespace ostrel::bridge {

void register_update_commands(CommandTable& table, updater::UpdaterConfig config,
                              std::shared_ptr<updater::UpdateHost> host) {
  // One constant copy serves both handlers, so concurrent calls can read it without a lock.
  auto shared = std::make_shared<const updater::UpdaterConfig>(std::move(config));
  table.add("check_update", [shared](const Args&) -> base::Result<std::string> {
    auto info = updater::check_update(*shared);
    if (!info)
      return std::unexpected(info.error());
    // There are two layers: the Result, checked above, says whether the check worked, and the
    // optional inside says whether there is an update. An empty optional answers "null".
    return *info ? updater::to_json(**info).dump() : "null";
  });
  table.add("install_update", [shared, host](const Args&) -> base::Result<std::string> {
    // Tested before `*host` is formed and before the updater runs, so a front end without a host
    // starts no install work.
    if (host == nullptr) {
      return base::fail(base::ErrorCode::other,
                        "Updates can only be installed from the ostrel application");
    }
    auto installed = updater::install_update(*shared, *host);
    if (!installed)
      return std::unexpected(installed.error());
    return "null";
  });
}

void register_update_commands(CommandTable& table, std::shared_ptr<updater::UpdateHost> host) {
  register_update_commands(table, updater::builtin_updater_config(), std::move(host));
}

}  // namespace ostrel::bridge
