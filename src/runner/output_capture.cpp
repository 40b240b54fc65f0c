// Output capture: the reader threads of a captured run, the log pump, and reading and clearing
// the logs.
#include <array>
#include <thread>

#include "runner/output_text.h"
#include "runner/supervisor.h"
#include "runner/timings.h"

namespace ostrel::runner {

void Supervisor::read_output(PipeReaderHandle reader, LogKind kind, const std::string& id) {
  ProcessHost& host = *deps_.host;
  const LegacyDecoder decode = [&host](std::string_view bytes) { return host.decode_oem(bytes); };
  auto append = [&](std::string_view raw) {
    std::string text = clean_output_line(raw, decode);
    std::lock_guard lock(run_lock_);
    // Lines of an earlier run still belong to the command; a deleted command's are dropped.
    if (CommandRun* run = find(id))
      push_line(*run, kind, std::move(text));
  };

  std::array<char, 16 * 1024> buffer;
  LineSplitter splitter;
  while (true) {
    std::expected<std::size_t, ReadError> n = host.read(*reader, buffer);
    if (!n && n.error() == ReadError::interrupted)
      continue;
    if (!n || *n == 0)
      break;
    splitter.feed(std::string_view(buffer.data(), *n), append);
  }
  if (std::optional<std::string> rest = splitter.finish())
    append(*rest);
}

void Supervisor::pump_logs() {
  std::vector<std::pair<std::string, std::vector<LogLine>>> batches;
  {
    std::lock_guard lock(run_lock_);
    for (auto& [id, run] : runs_) {
      if (run.pending == 0)
        continue;
      batches.emplace_back(id, pending_lines(run));
      run.pending = 0;
    }
  }
  if (!batches.empty())
    deps_.events->emit("logs", log_batches_json(batches));
}

void Supervisor::start_log_pump() {
  std::weak_ptr<Supervisor> weak = weak_from_this();
  std::shared_ptr<base::Clock> clock = deps_.clock;
  std::thread([weak, clock] {
    while (true) {
      clock->sleep_ms(kLogPumpIntervalMs);
      std::shared_ptr<Supervisor> self = weak.lock();
      if (!self)
        return;
      self->pump_logs();
    }
  }).detach();
}

std::vector<std::pair<std::string, std::vector<LogLine>>> Supervisor::logs() {
  std::lock_guard lock(run_lock_);
  std::vector<std::pair<std::string, std::vector<LogLine>>> out;
  out.reserve(runs_.size());
  for (const auto& [id, run] : runs_)
    out.emplace_back(id, std::vector<LogLine>(run.log.begin(), run.log.end()));
  return out;
}

void Supervisor::clear_logs(const std::string& id) {
  std::lock_guard lock(run_lock_);
  if (CommandRun* run = find(id)) {
    run->log.clear();
    run->pending = 0;
  }
}

}  // namespace ostrel::runner
