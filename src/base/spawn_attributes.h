// posix_spawn attributes for a program that starts on its own (POSIX only): no signal blocked,
// every signal at its default action (ostrel's ignored SIGPIPE and its handlers are not passed
// on), and a session of its own, so that a terminal's Ctrl-C aimed at ostrel does not reach it.
//
//   base::DetachedSpawnAttributes attributes;
//   posix_spawn(&pid, path, &actions, attributes.get(), argv, environ);
//
// Thread safety: one object per spawn; create and use it on one thread.
#pragma once

#include <spawn.h>

namespace ostrel::base {

class DetachedSpawnAttributes {
 public:
  DetachedSpawnAttributes();
  ~DetachedSpawnAttributes();
  DetachedSpawnAttributes(const DetachedSpawnAttributes&) = delete;
  DetachedSpawnAttributes& operator=(const DetachedSpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace ostrel::base
