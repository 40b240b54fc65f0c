// ostrel-bridge: the core without a window, over standard input and output.
//
// Reads one call per line ({"id": …, "cmd": "…", "args": {…}}), runs each on the worker pool as
// the desktop does, and writes replies and events one per line (see bridge/stdio_protocol.h).
// The data folder is chosen as the app chooses it (OSTREL_DATA_DIR first). End of input quits:
// the calls still running are answered, then the process exits with status 0.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "bridge/command_table.h"
#include "bridge/handlers_catalogue.h"
#include "bridge/handlers_update.h"
#include "bridge/stdio_protocol.h"
#include "bridge/worker_pool.h"
#include "catalogue/catalogue.h"
#include "catalogue/data_dir.h"

namespace {

using namespace ostrel;

int run() {
  auto data_dir = catalogue::resolve_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "ostrel-bridge: %s\n", data_dir.error().message.c_str());
    return 1;
  }
  auto out = std::make_shared<bridge::LineWriter>(stdout);
  auto events = std::make_shared<bridge::StdioEventSink>(out);
  auto catalogue = catalogue::Catalogue::open(catalogue::store_path_in(*data_dir), events);

  bridge::CommandTable table;
  bridge::register_catalogue_commands(table, catalogue);
  // The app's update settings; installing is left to the app, whose executable a release holds.
  bridge::register_update_commands(table, nullptr);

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
  return 0;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  return run();
}
