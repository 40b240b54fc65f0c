// Output ingestion and log memory of the supervisor, on the Linux host with real processes.
//
//   ostrel-bench-supervisor [--lines N] [--repeats R]
//
// 1. One command floods 80-byte lines as fast as it can ("yes" through head). Reported: lines
//    per second into the log and CPU seconds (of this process: readers, pump, event JSON) per
//    million lines, beside a baseline that reads the same stream with read + memchr.
// 2. Resident memory of 100 commands that each hold a full log of 5000 80-byte lines.
// Every figure is the median of the repeats; memory runs each repeat in a fresh process.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posixproc/posix_host.h"
#include "runner/supervisor.h"

extern char** environ;

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

const std::string kLine79(79, 'x');  // plus the line feed: 80 bytes

// Counts what the pump sends and wakes waiters on every status event.
class CountingSink final : public base::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(mutex_);
    if (name == "logs")
      log_bytes_ += payload.size();
    if (name == "status")
      statuses_.push_back(std::move(payload));
    changed_.notify_all();
  }
  void request_tray_refresh() override {}

  // Waits until `count` status payloads contain `needle`.
  void wait_for(const std::string& needle, std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return static_cast<std::size_t>(
                 std::count_if(statuses_.begin(), statuses_.end(), [&](const std::string& s) {
                   return s.find(needle) != std::string::npos;
                 })) >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> statuses_;
  std::size_t log_bytes_ = 0;
};

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string flood_command(long lines) {
  return "yes " + kLine79 + " | head -n " + std::to_string(lines);
}

std::string bin_dir() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}

struct Supervised {
  std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
  std::map<std::string, catalogue::CommandDef> defs;
  std::shared_ptr<runner::Supervisor> supervisor;

  Supervised() {
    posixproc::PosixHostOptions options;
    options.helper_path = bin_dir() + "/ostrel-job";
    supervisor = runner::Supervisor::create(
        {.host = std::make_shared<posixproc::PosixHost>(options),
         .clock = std::make_shared<base::SystemClock>(),
         .events = sink,
         .find_def = [this](const std::string& id) -> std::optional<catalogue::CommandDef> {
           auto it = defs.find(id);
           return it == defs.end() ? std::nullopt : std::optional(it->second);
         }});
    supervisor->start_log_pump();
  }

  void define(const std::string& id, const std::string& command) {
    catalogue::CommandDef def;
    def.id = id;
    def.name = id;
    def.command = command;
    def.cwd = "/";
    def.shell = "cmd";
    defs[id] = def;
  }
};

// Lines per second and CPU seconds per million lines through the supervisor.
std::pair<double, double> ingest_once(long lines) {
  Supervised s;
  s.define("flood", flood_command(lines));
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  if (!s.supervisor->start("flood")) {
    std::fprintf(stderr, "the flood did not start\n");
    std::exit(1);
  }
  s.sink->wait_for("\"id\":\"flood\",\"state\":\"exited\"", 1);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  s.supervisor->wait_for_run_threads(std::chrono::seconds(30));
  return {static_cast<double>(lines) / secs, cpu / (static_cast<double>(lines) / 1e6)};
}

// The same stream read with read + memchr only.
std::pair<double, double> baseline_once(long lines) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string command = flood_command(lines);
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, command.data(), nullptr};
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) != 0)
    std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::vector<char> buffer(16 * 1024);
  long seen = 0;
  for (;;) {
    ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    const char* p = buffer.data();
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))))
      ++seen, ++p;
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  if (seen != lines)
    std::fprintf(stderr, "baseline saw %ld lines of %ld\n", seen, lines);
  return {static_cast<double>(lines) / secs, cpu / (static_cast<double>(lines) / 1e6)};
}

long resident_kib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// One memory measurement, in this process: resident KiB added by 100 full logs, as the process
// holds it, and after free memory has been handed back to the system.
std::pair<long, long> memory_once() {
  constexpr int kCommands = 100;
  Supervised s;
  for (int i = 0; i < kCommands; ++i)
    s.define("c" + std::to_string(i), flood_command(runner::kLogCapacity));
  const long before = resident_kib();
  for (int i = 0; i < kCommands; ++i)
    (void)s.supervisor->start("c" + std::to_string(i));
  s.sink->wait_for("\"state\":\"exited\"", kCommands);
  s.supervisor->wait_for_run_threads(std::chrono::seconds(60));
  // Let the pump send the pending lines, as it would in a running application.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long held = resident_kib() - before;
  ::malloc_trim(0);
  const long live = resident_kib() - before;
  for (auto& [id, log] : s.supervisor->logs()) {
    if (log.size() != runner::kLogCapacity)
      std::fprintf(stderr, "%s holds %zu lines\n", id.c_str(), log.size());
  }
  return {held, live};
}

std::pair<long, long> memory_in_child(const char* self) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char flag[] = "--memory-once";
  std::string program = self;
  char* argv[] = {program.data(), flag, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0)
    return {-1, -1};
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  char text[64] = {};
  ssize_t n = ::read(fds[0], text, sizeof text - 1);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  long held = -1, live = -1;
  if (n <= 0 || std::sscanf(text, "%ld %ld", &held, &live) != 2)
    return {-1, -1};
  return {held, live};
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 2'000'000;
  int repeats = 5;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--memory-once") {
      auto [held, live] = memory_once();
      std::printf("%ld %ld\n", held, live);
      return 0;
    }
    if (arg == "--lines" && i + 1 < argc)
      lines = std::atol(argv[++i]);
    else if (arg == "--repeats" && i + 1 < argc)
      repeats = std::atoi(argv[++i]);
  }

  std::vector<double> rate, cpu, base_rate, base_cpu, held, live;
  for (int r = 0; r < repeats; ++r) {
    auto [lps, cpm] = ingest_once(lines);
    rate.push_back(lps);
    cpu.push_back(cpm);
    auto [blps, bcpm] = baseline_once(lines);
    base_rate.push_back(blps);
    base_cpu.push_back(bcpm);
    auto [h, l] = memory_in_child(argv[0]);
    held.push_back(static_cast<double>(h));
    live.push_back(static_cast<double>(l));
  }
  std::printf("output ingestion, %ld lines of 80 bytes, median of %d\n", lines, repeats);
  std::printf("  %-24s %14s %22s\n", "", "lines/s", "CPU s per 1M lines");
  std::printf("  %-24s %14.0f %22.3f\n", "supervisor into the log", median(rate), median(cpu));
  std::printf("  %-24s %14.0f %22.3f\n", "read + memchr baseline", median(base_rate),
              median(base_cpu));
  std::printf("resident memory, 100 commands x 5000 lines of 80 bytes, median of %d\n", repeats);
  const std::pair<const char*, double> rows[] = {{"as held", median(held)},
                                                 {"after malloc_trim", median(live)}};
  for (auto [what, kib] : rows)
    std::printf("  %-18s %6.1f MiB in all, %5.0f KiB per command, %4.0f bytes per line\n", what,
                kib / 1024, kib / 100, kib * 1024 / (100.0 * runner::kLogCapacity));
  return 0;
}
