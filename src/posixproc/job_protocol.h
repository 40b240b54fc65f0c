// The protocol between ostrel (JobClient) and its per-run job helper (ostrel-job), spoken over a
// SOCK_SEQPACKET socket pair: one Message per packet, so packets never merge or split.
//
//   helper -> ostrel, first:           hello{kVersion}
//   ostrel -> helper, a spare's first: the order (below)
//   helper -> ostrel, once at start:   started{pid} | spawn_failed{error, stage}
//   ostrel -> helper, requests:        resume, list, kill_child
//   helper -> ostrel, replies:         resumed | resume_failed{error, stage}; processes{pids};
//                                      done{ok}
//   ostrel -> helper, unanswered:      kill_job (a stop never waits for the helper)
//   helper -> ostrel, unprompted:      exited{code} when the direct child ends, then empty when
//                                      nothing of the job is left
//
// End of file on the socket (ostrel let go of the run or died) makes the helper kill the job and
// exit. The helper's fds 0-2 are the command's standard streams, fd 3 the socket.
//
// A spare helper (started as `ostrel-job --spare`, ahead of its run) has /dev/null as fds 0-2
// until its order arrives: one packet of the arguments it would otherwise have been started with,
// each ending in a NUL, carrying the command's stdin, stdout and stderr (SCM_RIGHTS, in that
// order). From then on it is like any other helper. End of file before the order ends it.
#pragma once

// C headers only: the helper is built without the C++ library.
#include <stddef.h>
#include <stdint.h>

namespace ostrel::posixproc::protocol {

inline constexpr int kSocketFd = 3;

// Raised whenever a message changes shape or meaning. ostrel refuses a helper that greets it with
// another version (or not at all), as after an update that replaced only one of the two programs.
inline constexpr int32_t kVersion = 4;

enum class Op : uint32_t {
  started = 1,
  spawn_failed,
  resume,
  resumed,
  resume_failed,
  exited,
  empty,
  list,
  processes,
  kill_job,
  kill_child,
  done,
  hello,
};

// Where a failure happened before the command ran.
enum class Stage : int32_t {
  none = 0,
  prepare = 1,  // entering the working folder
  exec = 2,     // finding or executing the program
  system = 3,   // the helper could not fork or create its pipes
};

// The largest order a spare accepts; a run whose arguments are longer starts a helper of its own.
inline constexpr size_t kMaxOrder = 64 * 1024;

// Most pids a processes reply carries.
inline constexpr size_t kMaxPids = 4096;

struct Header {
  Op op{};
  int32_t value = 0;  // pid, errno, exit code, or 1/0 for done
  Stage stage = Stage::none;
  uint32_t count = 0;  // pids that follow
};

struct Message {
  Header header;
  int32_t pids[kMaxPids];
};

// What the command's child writes on its close-on-exec error pipe: "ready" after preparing,
// then nothing (the exec closed the pipe) or the failure.
struct ChildReport {
  Stage stage = Stage::none;  // none means ready
  int32_t error = 0;
};

}  // namespace ostrel::posixproc::protocol
