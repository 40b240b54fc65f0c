/*
 * Fills one table by running each group's registration function, then adds three commands that
 * need the runner or the front end's services directly. Handlers capture shared pointers by value,
 * so the table itself keeps those objects alive. Names share one map, so a name added twice keeps
 * its later handler.
 */
#include "bridge/core_commands.h"

#include <utility>

#include "bridge/handlers_catalogue.h"
#include "bridge/handlers_groups.h"
#include "bridge/handlers_import.h"
#include "bridge/handlers_runs.h"
#include "bridge/handlers_update.h"

namespace ostrel::bridge {

void register_core_commands(CommandTable& table, std::shared_ptr<runner::Runner> runner,
                            std::shared_ptr<AppServices> services) {
  register_catalogue_commands(table, runner->shared_catalogue());
  register_run_commands(table, runner->shared_supervisor());
  // The host is fetched once, at registration, and not again for each "install_update" call.
  register_update_commands(table, services->update_host());
  register_import_commands(table);
  register_group_commands(table, runner);
  table.add("open_data_dir", [runner, services](const Args&) {
    return services->open_data_dir(runner->data_dir());
  });
  table.add("quit_app", [services](const Args&) -> base::Result<std::string> {
    services->quit_app();
    return std::string("null");
  });
  table.add("resume_event", [runner](const Args& args) -> base::Result<std::string> {
    base::Result<std::string> name = args.string("reason");
    if (!name)
      return std::unexpected(name.error());
    const std::optional<runner::ResumeReason> reason = runner::resume_reason_from_name(*name);
    // A string that names no reason gets an error listing the accepted ones, and the runner is not
    // called.
    if (!reason)
      return base::fail(base::ErrorCode::invalid_argument,
                        "invalid args `reason` for command `resume_event`: unknown variant `" +
                            *name + "`, expected `sleep` or `network`");
    runner->resume_event(*reason);
    return std::string("null");
  });
}

}  // namespace ostrel::bridge
