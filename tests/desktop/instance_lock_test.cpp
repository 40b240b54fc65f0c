/*
 * Checks that the lock admits one process at a time, that the holder's death releases it, and
 * where its file belongs. The exclusion test forks a child that takes the lock and reports over a
 * pipe before the parent tries, so the order does not depend on timing.
 */
#include "desktop/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace ostrel::desktop {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderAtATimeAcrossProcesses) {
  fs::path dir = fs::temp_directory_path() / ("ostrel-lock-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // The run folder does not exist yet, so acquire has to create it.
  fs::path file = dir / "run" / "com.talvena.ostrel.lock";

  // Another process holds it: refused with the message a second start prints.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds the lock in this variable and pauses until killed, so it never returns into
    // the test runner.
    auto held = InstanceLock::acquire(file);
    char byte = held ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  auto refused = InstanceLock::acquire(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, base::ErrorCode::other);
  EXPECT_EQ(refused.error().message, "ostrel is already running");

  // Its end, however abrupt, frees the lock.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(InstanceLock::acquire(file));
  ::close(ready[0]);
  ::close(ready[1]);
  fs::remove_all(dir);
}

TEST(InstanceLock, LivesInTheRuntimeFolderElseTheDataFolder) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(instance_lock_file(), fs::path("/run/user/1234/com.talvena.ostrel.lock"));
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(instance_lock_file(),
            fs::path("/tmp/xdg-data/com.talvena.ostrel/com.talvena.ostrel.lock"));
}

}  // namespace
}  // namespace ostrel::desktop
