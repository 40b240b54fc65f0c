// Runner: the core's one shared object. It owns the catalogue and the supervisor, and is the
// catalogue's RunControl, so deleting a definition stops its run first and forgets its record
// afterwards. Bridge handlers, the tray and start-up reach everything through it.
//
//   auto runner = Runner::open(data_dir, host, std::make_shared<base::SystemClock>(), events);
//   runner->supervisor().start_log_pump();
//   runner->start_on_startup();
//   ...
//   runner->supervisor().kill_all();
//
// Thread safety: every member may be called from any thread once open() has returned.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/event_sink.h"
#include "catalogue/catalogue.h"
#include "runner/process_host.h"
#include "runner/resume_restarts.h"
#include "runner/supervisor.h"

namespace ostrel::runner {

class Runner final : public catalogue::RunControl, public std::enable_shared_from_this<Runner> {
 public:
  // Loads the catalogue of `data_dir` (an unreadable file is set aside and reported on stderr,
  // as load_catalogue does) and builds the supervisor over `host`.
  static std::shared_ptr<Runner> open(std::filesystem::path data_dir,
                                      std::shared_ptr<ProcessHost> host,
                                      std::shared_ptr<base::Clock> clock,
                                      std::shared_ptr<base::EventSink> events);

  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() override;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  catalogue::Catalogue& catalogue() { return *catalogue_; }
  Supervisor& supervisor() { return *supervisor_; }
  // Shared handles that keep the whole runner alive (for bridge handlers).
  std::shared_ptr<catalogue::Catalogue> shared_catalogue();
  std::shared_ptr<Supervisor> shared_supervisor();

  // Starts every definition marked to run on start-up, in catalogue order, one after the other,
  // each through its start order and once; failures show only in the command's status and log.
  void start_on_startup();

  // The machine woke from sleep or the network changed: the commands marked restartOnResume
  // restart once the burst of such events has settled.
  void resume_event(ResumeReason reason);

  // catalogue::RunControl
  void stop(const std::string& id) override;
  void forget(const std::string& id) override;

 private:
  Runner(std::filesystem::path data_dir, std::shared_ptr<ProcessHost> host,
         std::shared_ptr<base::Clock> clock, std::shared_ptr<base::EventSink> events);

  std::filesystem::path data_dir_;
  std::shared_ptr<catalogue::Catalogue> catalogue_;
  std::shared_ptr<Supervisor> supervisor_;
  std::shared_ptr<ResumeRestarts> resume_restarts_;
};

}  // namespace ostrel::runner
