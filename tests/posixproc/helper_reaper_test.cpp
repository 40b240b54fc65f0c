#include "posixproc/helper_reaper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "fakes/process_test_support.h"
#include "posixproc/proc_tree.h"

namespace ostrel::posixproc {
namespace {

using fakes::eventually;

base::UniqueFd open_pidfd(pid_t pid) {
  return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool ended(int pidfd) {
  pollfd fd{pidfd, POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

// What a lost job leaves behind: a process that has ended while its parent still runs becomes
// ours (a child subreaper's) only once that parent ends too, and is reaped then.
TEST(HelperReaperTest, AZombieOfAnotherParentIsReapedOnceItBecomesOurs) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  int release[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // The parent never reaps its child: it reports the child's pid and ends when released.
    ::close(release[1]);
    const pid_t child = ::fork();
    if (child == 0)
      ::_exit(0);
    [[maybe_unused]] ssize_t n = ::write(report[1], &child, sizeof child);
    char byte;
    n = ::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(release[0]);
  base::UniqueFd release_parent(release[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);

  base::UniqueFd child_fd = open_pidfd(child);
  ASSERT_TRUE(child_fd);
  ASSERT_TRUE(eventually([&] { return ended(child_fd.get()); }));
  reap_when_ended(std::move(child_fd));

  // A child of ours that has ended, handed over after the zombie: once it is reaped, the reaper
  // has looked at the zombie too, while it still had its first parent.
  const pid_t marker = ::fork();
  ASSERT_GE(marker, 0);
  if (marker == 0)
    ::_exit(0);
  base::UniqueFd marker_fd = open_pidfd(marker);
  ASSERT_TRUE(marker_fd);
  reap_when_ended(std::move(marker_fd));
  ASSERT_TRUE(eventually([&] { return !read_proc_info(marker); }));
  auto info = read_proc_info(child);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->state, 'Z');
  EXPECT_EQ(info->ppid, parent);

  release_parent.reset();
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  EXPECT_TRUE(eventually([&] { return !read_proc_info(child); })) << "pid " << child;
}

}  // namespace
}  // namespace ostrel::posixproc
