/*
 * Splits a restart in two: relaunch() records the program and asks the event loop to end, and
 * exec_pending_relaunch() later starts what was recorded. The mutex guards that record, the only
 * state they share.
 */
#include <cstdio>
#include <mutex>
#include <optional>

#include "updater/install.h"
#include "updater/update_host.h"

namespace ostrel::updater {

namespace {

struct PendingRelaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

std::mutex pending_mutex;
std::optional<PendingRelaunch> pending;

}  // namespace

base::Result<std::filesystem::path> DeferredRelaunchHost::executable_path() {
  return running_executable_path();
}

void DeferredRelaunchHost::before_exit() {
  if (before_exit_)
    before_exit_();
}

base::Result<void> DeferredRelaunchHost::relaunch(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments) {
  {
    std::lock_guard lock(pending_mutex);
    // Stored before the event loop is told to end, so that whoever runs after the loop finds it.
    pending = PendingRelaunch{program, arguments};
  }
  if (end_event_loop_)
    end_event_loop_();
  return {};
}

void exec_pending_relaunch() {
  std::optional<PendingRelaunch> next;
  {
    std::lock_guard lock(pending_mutex);
    // The swap empties the shared slot, so a second call finds nothing to start.
    next.swap(pending);
  }
  if (!next)
    return;
  // Output still buffered in stdio would be lost when the process image is replaced.
  std::fflush(nullptr);
  const base::Error error = exec_program(next->program, next->arguments);
  std::fprintf(stderr, "ostrel: the updated program could not be started: %s\n",
               error.message.c_str());
}

}  // namespace ostrel::updater
