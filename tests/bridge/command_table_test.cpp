/*
 * Exercises the command table, which looks up a handler by name, gives it the JSON arguments and
 * returns JSON text or an error message, and the worker pool that can run such calls. The table
 * tests use small echoing handlers and compare whole messages, since the wording is what callers
 * receive. The pool tests check that a call leaves the calling thread, that tasks overlap, and
 * that waiting for the pool covers the tasks already posted.
 */
#include "bridge/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <sstream>
#include <thread>

#include "bridge/worker_pool.h"

namespace ostrel::bridge {
namespace {

// A table whose commands echo what they read, so the messages come from the bridge alone.
CommandTable echo_table() {
  CommandTable table;
  // The handler passes on the error from args.string unchanged; the expected texts show that it
  // already names the argument and the command.
  table.add("start_command", [](const Args& args) -> base::Result<std::string> {
    auto id = args.string("id");
    if (!id)
      return std::unexpected(id.error());
    return "\"" + *id + "\"";
  });
  table.add("reorder_commands", [](const Args& args) -> base::Result<std::string> {
    auto ids = args.string_list("ids");
    if (!ids)
      return std::unexpected(ids.error());
    return std::to_string(ids->size());
  });
  // Sends the parsed definition back as JSON, so errors from inside the nested object surface
  // under the argument name def.
  table.add("save_command", [](const Args& args) -> base::Result<std::string> {
    auto def = args.command_def("def");
    if (!def)
      return std::unexpected(def.error());
    return catalogue::to_compact_json(*def);
  });
  table.add("get_status", [](const Args&) -> base::Result<std::string> { return "null"; });
  // An exception must not escape from call: "boom" comes back as the error "Internal error: boom".
  table.add("throws",
            [](const Args&) -> base::Result<std::string> { throw std::runtime_error("boom"); });
  return table;
}

// Folds success and failure into one string, so a table row can state either; the prefix keeps an
// error from passing for a value.
std::string outcome(const base::Result<std::string>& r) {
  return r ? "ok " + *r : "err " + r.error().message;
}

TEST(CommandTable, RejectsAndAcceptsCallsWithTheBridgeMessages) {
  CommandTable table = echo_table();
  // Names match exactly, including case and a trailing space. Among the arguments themselves the
  // last duplicate wins ("old" then "new" gives "new"), but a duplicate inside def is an error. A
  // definition may also be given as a list, so in [1] the 1 lands on a string field and is refused
  // for its type, not for being in a list.
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view outcome;
  } cases[] = {
      {"start_command", R"({"id": "a1"})", R"(ok "a1")"},
      {"start_command", R"({"id": "a1", "force": true})", R"(ok "a1")"},
      {"start_command", R"({"id": "old", "id": "new"})", R"(ok "new")"},
      {"Start_Command", R"({"id": "a1"})", "err Command Start_Command not found"},
      {"start_command ", "{}", "err Command start_command  not found"},
      {"", "{}", "err Command  not found"},
      {"start_command", "{}",
       "err invalid args `id` for command `start_command`: command start_command missing "
       "required key id"},
      {"start_command", R"({"ID": "a1"})",
       "err invalid args `id` for command `start_command`: command start_command missing "
       "required key id"},
      {"start_command", R"({"id": 5})",
       "err invalid args `id` for command `start_command`: invalid type: integer `5`, expected a "
       "string"},
      {"start_command", R"({"id": null})",
       "err invalid args `id` for command `start_command`: invalid type: null, expected a string"},
      {"reorder_commands", R"({"ids": ["a", "b"]})", "ok 2"},
      {"reorder_commands", R"({"ids": "a"})",
       "err invalid args `ids` for command `reorder_commands`: invalid type: string \"a\", "
       "expected a sequence"},
      {"reorder_commands", R"({"ids": ["a", 2]})",
       "err invalid args `ids` for command `reorder_commands`: invalid type: integer `2`, "
       "expected a string"},
      {"save_command", R"({"def": {"id": "a", "cwd": null}})",
       "err invalid args `def` for command `save_command`: invalid type: null, expected a string"},
      {"save_command", R"({"def": {"id": "a", "id": "b"}})",
       "err invalid args `def` for command `save_command`: duplicate field `id`"},
      {"save_command", R"({"def": [1]})",
       "err invalid args `def` for command `save_command`: invalid type: integer `1`, expected a "
       "string"},
      {"save_command", R"({"def": "x"})",
       "err invalid args `def` for command `save_command`: invalid type: string \"x\", expected "
       "struct CommandDef"},
      {"get_status", R"({"anything": [1, {"at": "all"}]})", "ok null"},
      {"throws", "{}", "err Internal error: boom"},
      // Arguments that are not an object matter only to commands that read them.
      {"get_status", "[]", "ok null"},
      {"start_command", "[]",
       "err invalid args `id` for command `start_command`: invalid type: sequence, expected a "
       "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
    EXPECT_EQ(outcome(table.call(c.name, c.args)), c.outcome);
  }
}

TEST(CommandTable, CallOnRunsTheHandlerOnAWorker) {
  CommandTable table;
  // The handler answers with the id of the thread it runs on, to be compared with the caller's.
  table.add("where", [](const Args&) -> base::Result<std::string> {
    std::ostringstream id;
    id << std::this_thread::get_id();
    return id.str();
  });
  WorkerPool pool(2);
  std::promise<std::string> done;
  table.call_on(pool, "where", "{}",
                [&](base::Result<std::string> r) { done.set_value(r.value_or("failed")); });
  std::ostringstream caller;
  caller << std::this_thread::get_id();
  // get() blocks until the callback has stored the result, so the comparison cannot run early.
  EXPECT_NE(done.get_future().get(), caller.str());
}

TEST(WorkerPool, RunsTasksConcurrentlyAndWaitsForThem) {
  WorkerPool pool(3);
  // Three tasks that each wait for all three to have started: passes only if they overlap.
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < 3; ++i) {
    pool.post([&] {
      std::unique_lock lock(mutex);
      ++started;
      all_started.notify_all();
      // Waiting releases the mutex, which lets the other tasks in to raise started. If the pool
      // ran one task at a time, the first two would time out with started at 1 and 2, and finished
      // would end at 1.
      if (all_started.wait_for(lock, std::chrono::seconds(30), [&] { return started == 3; }))
        ++finished;
    });
  }
  // The tasks hold references to the locals above, so they have to be done before finished is read
  // and the locals go away.
  pool.wait_idle();
  EXPECT_EQ(finished, 3);
}

}  // namespace
}  // namespace ostrel::bridge
