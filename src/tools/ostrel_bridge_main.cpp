// ostrel-bridge: the core without a window, over standard input and output.
//
// Reads one call per line ({"id": …, "cmd": "…", "args": {…}}), runs each on the worker pool as
// the desktop does, and writes replies and events one per line (see bridge/stdio_protocol.h).
// The data folder is chosen as the app chooses it (OSTREL_DATA_DIR first). At start the commands
// marked to run on start-up are started, in catalogue order. End of input quits as the app does:
// the calls still running are answered, every process tree is terminated, and the process exits
// with status 0 once the runs have ended.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "bridge/command_table.h"
#include "bridge/handlers_catalogue.h"
#include "bridge/handlers_runs.h"
#include "bridge/handlers_update.h"
#include "bridge/stdio_protocol.h"
#include "bridge/worker_pool.h"
#include "catalogue/data_dir.h"
#include "runner/runner.h"
#ifdef _WIN32
#include "winproc/win_host.h"
#else
#include "posixproc/posix_host.h"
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

  bridge::CommandTable table;
  bridge::register_catalogue_commands(table, runner->shared_catalogue());
  bridge::register_run_commands(table, runner->shared_supervisor());
  // The app's update settings; installing is left to the app, whose executable a release holds.
  bridge::register_update_commands(table, nullptr);

  runner->supervisor().start_log_pump();
  runner->start_on_startup();

  bridge::WorkerPool pool;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto call = bridge::parse_call_line(line);
    if (!call) {
      out->write(bridge::err_line("null", call.error().message));
      continue;
    }
    table.call_on(pool, std::move(call->cmd), std::move(call->args_json),
                  [out, id = std::move(call->id_json)](base::Result<std::string> outcome) {
                    out->write(outcome ? bridge::ok_line(id, *outcome)
                                       : bridge::err_line(id, outcome.error().message));
                  });
  }
  pool.wait_idle();
  runner->supervisor().kill_all();
  runner->supervisor().wait_for_run_threads(kRunEndPatience);
  return 0;
}

}  // namespace

int main() {
#ifdef _WIN32
  // The protocol's lines end in "\n" alone; text mode would write "\r\n" and stop reading at
  // a Ctrl+Z byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  return run();
}
