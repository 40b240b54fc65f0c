/*
 * Keeps handlers in a map by name and turns each call into one result: find the name, parse the
 * argument text, run the handler. call_on wraps the same steps in a pool task and hands the
 * outcome to a callback.
 */
#include "bridge/command_table.h"

#include <exception>
#include <utility>

#include "bridge/worker_pool.h"

namespace ostrel::bridge {

void CommandTable::add(std::string name, Handler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_)
    out.push_back(name);
  return out;
}

base::Result<std::string> CommandTable::call(std::string_view name,
                                             std::string_view args_json) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end())
    return base::fail(base::ErrorCode::not_found, "Command " + std::string(name) + " not found");
  try {
    auto args = Args::parse(std::string(name), std::string(args_json));
    // Arguments that don't parse still reach the handler, in an Args that carries the parse error,
    // so a command that reads no arguments answers normally.
    if (!args)
      return it->second(Args::unreadable(std::string(name), std::move(args.error())));
    return it->second(*args);
  } catch (const std::exception& e) {
    return base::fail(base::ErrorCode::other, std::string("Internal error: ") + e.what());
  }
}

void CommandTable::call_on(WorkerPool& pool, std::string name, std::string args_json,
                           std::function<void(base::Result<std::string>)> done) const {
  // The task holds a bare `this`, so the table must outlive every queued task. `done` runs outside
  // call's try block and must not throw.
  pool.post([this, name = std::move(name), args_json = std::move(args_json),
             done = std::move(done)] { done(call(name, args_json)); });
}

}  // namespace ostrel::bridge
