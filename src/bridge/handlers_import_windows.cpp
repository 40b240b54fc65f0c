#include "bridge/handlers_import.h"

namespace ostrel::bridge {

// The scanners are not part of the Windows build yet.
void register_import_commands(CommandTable& table) {
  for (const char* name : {"scan_folder", "scan_ssh_config"}) {
    table.add(name, [](const Args&) -> base::Result<std::string> {
      return base::fail(base::ErrorCode::other, "importing commands is not available on Windows");
    });
  }
}

}  // namespace ostrel::bridge
