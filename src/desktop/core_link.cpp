#include "desktop/core_link.h"

#include <utility>

#include "base/clock.h"
#include "bridge/command_table.h"
#include "bridge/core_commands.h"
#include "bridge/worker_pool.h"
#include "catalogue/data_dir.h"
#include "desktop/identity.h"
#include "desktop/open_folder.h"
#include "posixproc/posix_host.h"
#include "posixproc/systemd_scope.h"
#include "runner/runner.h"
#include "updater/install.h"
#include "updater/update_host.h"

namespace ostrel::desktop {

namespace {

// On a systemd desktop the app first moves into a delegated scope of its own, so that every run
// also gets its own cgroup (atomic kill, exact member list); elsewhere the job helpers alone
// hold the trees.
std::shared_ptr<runner::ProcessHost> make_process_host() {
  constexpr int kScopeTimeoutMs = 2000;
  posixproc::move_into_delegated_scope(std::string("app-") + kAppId, kScopeTimeoutMs);
  return std::make_shared<posixproc::PosixHost>();
}

// The updater's view of the application: the placement and the commands are dealt with before
// the program is replaced, and the new one starts once the event loop has ended.
class ShellUpdateHost final : public updater::UpdateHost {
 public:
  explicit ShellUpdateHost(const ShellHooks& hooks) : hooks_(hooks) {}
  base::Result<std::filesystem::path> executable_path() override {
    return updater::running_executable_path();
  }
  std::vector<std::string> arguments() override { return hooks_.arguments(); }
  void before_exit() override { hooks_.before_update_exit(); }
  // Not `program` (the file the update replaced, found through /proc/self/exe), but the path the
  // user started: it survives a bundle folder that the update renamed.
  base::Result<void> relaunch(const std::filesystem::path& /*program*/,
                              const std::vector<std::string>& arguments) override {
    hooks_.relaunch(arguments);
    return {};
  }

 private:
  const ShellHooks& hooks_;
};

// The desktop's side of the application commands: the file manager, the event loop's end, and
// the running program as what an update replaces.
class DesktopServices final : public bridge::AppServices {
 public:
  explicit DesktopServices(ShellHooks hooks) : hooks_(std::move(hooks)), update_host_(hooks_) {}

  base::Result<std::string> open_data_dir(const std::filesystem::path& data_dir) override {
    auto opened = open_folder(data_dir);
    if (!opened)
      return std::unexpected(opened.error());
    return std::string("null");
  }
  void quit_app() override { hooks_.quit_application(); }
  // The host is a member, so it lives as long as the services do.
  std::shared_ptr<updater::UpdateHost> update_host() override {
    return std::shared_ptr<updater::UpdateHost>(std::shared_ptr<void>(), &update_host_);
  }

 private:
  ShellHooks hooks_;
  ShellUpdateHost update_host_;
};

class ProductionCoreLink final : public CoreLink {
 public:
  ProductionCoreLink(std::filesystem::path data_dir, std::shared_ptr<base::EventSink> sink,
                     ShellHooks hooks)
      : services_(std::make_shared<DesktopServices>(std::move(hooks))),
        runner_(runner::Runner::open(std::move(data_dir), make_process_host(),
                                     std::make_shared<base::SystemClock>(), std::move(sink))) {
    bridge::register_core_commands(table_, runner_, services_);
  }

  void call(std::string command, std::string args_json, Reply reply) override {
    table_.call_on(pool_, std::move(command), std::move(args_json), std::move(reply));
  }

  std::vector<TrayRow> tray_rows() override {
    // The catalogue's copy first (its lock is let go), then each state under the run lock.
    std::vector<TrayRow> rows;
    for (const catalogue::CommandDef& def : runner_->catalogue().list_defs()) {
      auto status = runner_->supervisor().status(def.id);
      runner::RunState state = status ? status->state : runner::RunState::idle;
      rows.push_back({def.id, def.name, std::string(runner::state_name(state))});
    }
    return rows;
  }
  void tray_toggle(const std::string& id) override { runner_->supervisor().toggle(id); }
  void stop_all() override { runner_->supervisor().stop_all(); }
  void kill_all() override { runner_->supervisor().kill_all(); }
  std::string startup_notice() override { return runner_->catalogue().load_notice(); }
  void resume_event(runner::ResumeReason reason) override { runner_->resume_event(reason); }
  void start_log_pump() override { runner_->supervisor().start_log_pump(); }
  void run_startup_commands() override { runner_->start_on_startup(); }

 private:
  std::shared_ptr<DesktopServices> services_;
  std::shared_ptr<runner::Runner> runner_;
  bridge::CommandTable table_;
  bridge::WorkerPool pool_;
};

}  // namespace

base::Result<std::unique_ptr<CoreLink>> make_core_link(std::shared_ptr<base::EventSink> sink,
                                                       ShellHooks hooks) {
  auto data_dir = catalogue::resolve_data_dir();
  if (!data_dir)
    return std::unexpected(data_dir.error());
  return std::make_unique<ProductionCoreLink>(std::move(*data_dir), std::move(sink),
                                              std::move(hooks));
}

}  // namespace ostrel::desktop
