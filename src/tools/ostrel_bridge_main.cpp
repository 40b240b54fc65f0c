// ostrel-bridge: the core without a window, over standard input and output.
//
// Reads one call per line ({"id": …, "cmd": "…", "args": {…}}), runs each on the worker pool as
// the desktop does, and writes replies and events one per line (see bridge/stdio_protocol.h).
// The data folder is chosen as the app chooses it (OSTREL_DATA_DIR first). At start the commands
// marked to run on start-up are started, in catalogue order. End of input quits as the app does,
// and so does "quit_app" once it has been answered: the calls still running are answered, every
// process tree is terminated, and the process exits with status 0 once the runs have ended. Calls
// read after "quit_app" get no reply. With no window to open it in, "open_data_dir" creates the
// data folder and answers with its path.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "base/allocator.h"
#include "base/detached_thread.h"
#include "base/system_error.h"
#include "bridge/command_table.h"
#include "bridge/core_commands.h"
#include "bridge/stdio_protocol.h"
#include "bridge/worker_pool.h"
#include "catalogue/data_dir.h"
#include "runner/runner.h"
#ifdef _WIN32
#include "winproc/win_host.h"
#else
#include "posixproc/posix_host.h"
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace ostrel;

std::shared_ptr<runner::ProcessHost> native_host() {
#ifdef _WIN32
  return std::make_shared<winproc::WinHost>();
#else
  return std::make_shared<posixproc::PosixHost>();
#endif
}

// After the trees have been terminated their runs end within the exit watcher's drain time;
// this only bounds a run whose end cannot be observed.
constexpr std::chrono::seconds kRunEndPatience{10};

// The moment the bridge stops taking calls: end of input or "quit_app", whichever comes first.
// Once it has come no further call is started.
class Ending {
 public:
  void arrive() {
    std::lock_guard lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return arrived_; });
  }
  // Runs `start` unless the end has come; false once it has.
  template <typename Start>
  bool unless_arrived(Start start) {
    std::lock_guard lock(mutex_);
    if (arrived_)
      return false;
    start();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
};

class StdioServices final : public bridge::AppServices {
 public:
  explicit StdioServices(std::shared_ptr<Ending> ending) : ending_(std::move(ending)) {}

  base::Result<std::string> open_data_dir(const std::filesystem::path& data_dir) override {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec)
      return base::fail(base::ErrorCode::io, base::system_error_text(ec.value()));
    return nlohmann::json(data_dir.string())
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  void quit_app() override { ending_->arrive(); }
  // Installing is left to the app, whose executable a release holds.
  std::shared_ptr<updater::UpdateHost> update_host() override { return nullptr; }

 private:
  std::shared_ptr<Ending> ending_;
};

// A line far longer than usual must not keep its capacity for the rest of the run, nor the memory
// it freed stay with the process: below glibc's mmap threshold it goes back to the heap only.
void release_if_oversized(std::string& line) {
  constexpr std::size_t kKeptCapacity = 1 << 20;
  if (line.capacity() <= kKeptCapacity)
    return;
  std::string().swap(line);
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

int run() {
  auto data_dir = catalogue::resolve_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "ostrel-bridge: %s\n", data_dir.error().message.c_str());
    return 1;
  }
  auto out = std::make_shared<bridge::LineWriter>(stdout);
  auto events = std::make_shared<bridge::StdioEventSink>(out);
  auto runner =
      runner::Runner::open(*data_dir, native_host(), std::make_shared<base::SystemClock>(), events);
  auto ending = std::make_shared<Ending>();

  bridge::CommandTable table;
  bridge::register_core_commands(table, runner, std::make_shared<StdioServices>(ending));

  runner->supervisor().start_log_pump();
  runner->start_on_startup();

  bridge::WorkerPool pool;
  // Calls are read on a thread of their own so that "quit_app" need not wait for input. The
  // reader may still be blocked on input when the process ends; it is left behind then, and
  // touches the table, the pool and the output only before the end has come.
  base::start_detached([&table, &pool, out, ending] {
    auto take_call = [&](const std::string& line) {
      auto call = bridge::parse_call_line(line);
      if (!call) {
        out->write(bridge::err_line("null", call.error().message));
        return;
      }
      table.call_on(pool, std::move(call->cmd), std::move(call->args_json),
                    [out, id = std::move(call->id_json)](base::Result<std::string> outcome) {
                      out->write(outcome ? bridge::ok_line(id, *outcome)
                                         : bridge::err_line(id, outcome.error().message));
                    });
    };
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!ending->unless_arrived([&] { take_call(line); }))
        return;
      release_if_oversized(line);
    }
    ending->arrive();
  });

  ending->wait();
  pool.wait_idle();
  runner->supervisor().kill_all();
  runner->supervisor().wait_for_run_threads(kRunEndPatience);
  return 0;
}

}  // namespace

int main() {
  ostrel::base::tune_allocator();
#ifdef _WIN32
  // The protocol's lines end in "\n" alone; text mode would write "\r\n" and stop reading at
  // a Ctrl+Z byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  return run();
}
