#include "bridge/handlers_update.h"

namespace ostrel::bridge {

// The Windows build carries the core without the updater, and no release key.
void register_update_commands(CommandTable& table, updater::UpdaterConfig,
                              std::shared_ptr<updater::UpdateHost>) {
  for (const char* name : {"check_update", "install_update"}) {
    table.add(name, [](const Args&) -> base::Result<std::string> {
      return base::fail(base::ErrorCode::other, "updates are only available in released builds");
    });
  }
}

void register_update_commands(CommandTable& table, std::shared_ptr<updater::UpdateHost> host) {
  register_update_commands(table, updater::UpdaterConfig{}, std::move(host));
}

}  // namespace ostrel::bridge
