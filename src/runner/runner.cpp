#include "runner/runner.h"

#include "catalogue/data_dir.h"

namespace ostrel::runner {

std::shared_ptr<Runner> Runner::open(std::filesystem::path data_dir,
                                     std::shared_ptr<ProcessHost> host,
                                     std::shared_ptr<base::Clock> clock,
                                     std::shared_ptr<base::EventSink> events) {
  return std::shared_ptr<Runner>(
      new Runner(std::move(data_dir), std::move(host), std::move(clock), std::move(events)));
}

Runner::Runner(std::filesystem::path data_dir, std::shared_ptr<ProcessHost> host,
               std::shared_ptr<base::Clock> clock, std::shared_ptr<base::EventSink> events)
    : data_dir_(std::move(data_dir)) {
  catalogue_ = catalogue::Catalogue::open(catalogue::store_path_in(data_dir_), events, this);
  // The supervisor looks definitions up through the catalogue (under the catalogue's own lock,
  // never while it holds the run lock).
  std::weak_ptr<catalogue::Catalogue> weak_catalogue = catalogue_;
  Supervisor::FindDef find_def =
      [weak_catalogue](const std::string& id) -> std::optional<catalogue::CommandDef> {
    auto catalogue = weak_catalogue.lock();
    return catalogue ? catalogue->find_def(id) : std::nullopt;
  };
  supervisor_ = Supervisor::create({
      .host = std::move(host),
      .clock = clock,
      .events = std::move(events),
      .find_def = find_def,
  });
  resume_restarts_ =
      std::make_shared<ResumeRestarts>(supervisor_, std::move(clock), std::move(find_def));
}

Runner::~Runner() {
  catalogue_->set_run_control(nullptr);
}

std::shared_ptr<catalogue::Catalogue> Runner::shared_catalogue() {
  return std::shared_ptr<catalogue::Catalogue>(shared_from_this(), catalogue_.get());
}

std::shared_ptr<Supervisor> Runner::shared_supervisor() {
  return std::shared_ptr<Supervisor>(shared_from_this(), supervisor_.get());
}

void Runner::start_on_startup() {
  std::vector<std::string> ids;
  for (const catalogue::CommandDef& def : catalogue_->list_defs()) {
    if (def.run_on_startup)
      ids.push_back(def.id);
  }
  (void)supervisor_->start_all(ids);
}

void Runner::resume_event(ResumeReason reason) {
  resume_restarts_->notify(reason);
}

void Runner::stop(const std::string& id) {
  supervisor_->stop(id);
}

void Runner::forget(const std::string& id) {
  supervisor_->forget(id);
}

}  // namespace ostrel::runner
