#include <signal.h>

#include "base/spawn_attributes.h"

namespace ostrel::base {

DetachedSpawnAttributes::DetachedSpawnAttributes() {
  posix_spawnattr_init(&attributes_);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setsigdefault(&attributes_, &all);
  posix_spawnattr_setflags(&attributes_,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
}

DetachedSpawnAttributes::~DetachedSpawnAttributes() {
  posix_spawnattr_destroy(&attributes_);
}

}  // namespace ostrel::base
