// SpareKeeper: keeps one spare job helper (spare_helper.h) ready for the next start. Spares are
// spawned on a thread of the keeper's own, so that neither a start nor the reply to it waits for
// one; the thread sleeps until a spare is wanted or the ready one ends, and is started on the
// first want. A ready spare that ends (killed by hand, say) is let go of, and so reaped, at once:
// no zombie of it waits for the next start, which then spawns a helper of its own.
//
//   SpareKeeper keeper(helper_path, cgroup_parent);
//   std::optional<SpareHelper> spare = keeper.take();  // none when none is ready
//   keeper.want();                                     // a spare will be made, later
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "posixproc/spare_helper.h"

namespace ostrel::posixproc {

class SpareKeeper {
 public:
  SpareKeeper(std::string helper_path, std::optional<std::string> cgroup_parent);
  // Stops the thread; the spare, if any, is let go of (it ends by itself).
  ~SpareKeeper();
  SpareKeeper(const SpareKeeper&) = delete;
  SpareKeeper& operator=(const SpareKeeper&) = delete;

  std::optional<SpareHelper> take();
  // Asks for a spare, unless one is ready; returns at once.
  void want();
  // The ready spare's pid (for diagnostics and tests).
  std::optional<pid_t> ready_pid();

 private:
  void run();
  void wake();

  const std::string helper_path_;
  const std::optional<std::string> cgroup_parent_;
  // Readable while the thread has news to look at: a want, or the keeper stopping.
  const base::UniqueFd wake_;
  std::mutex mutex_;  // guards what follows
  bool want_ = false;
  bool stopping_ = false;
  std::optional<SpareHelper> spare_;
  std::thread thread_;
};

}  // namespace ostrel::posixproc
