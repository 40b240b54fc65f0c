// Plays an application with an event loop in the relaunch test: asks a DeferredRelaunchHost to
// relaunch PROGRAM with ARGS..., checks that the loop was told to end, then calls
// exec_pending_relaunch() as its last step, which must replace this process with PROGRAM.
//
//   updater_deferred_relaunch_probe PROGRAM ARGS...
//
// Exit codes: 2 usage, 3 the loop was not told to end, 4 exec_pending_relaunch returned.
#include <vector>

#include "updater/update_host.h"

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  bool loop_ended = false;
  ostrel::updater::DeferredRelaunchHost host([] {}, [&] { loop_ended = true; },
                                             std::vector<std::string>(argv + 2, argv + argc));
  if (!host.relaunch(argv[1], host.arguments()) || !loop_ended)
    return 3;
  ostrel::updater::exec_pending_relaunch();
  return 4;
}
