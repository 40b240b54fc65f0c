#include "posixproc/spare_helper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "posixproc/helper_reaper.h"
#include "posixproc/helper_spawn.h"
#include "posixproc/job_protocol.h"
#include "posixproc/proc_tree.h"
#include "posixproc/sys.h"

namespace ostrel::posixproc {

namespace {

// A spare forks the command's side within moments of starting; one that takes longer is left
// without it (were it killed, that child would stay a zombie of ostrel's).
constexpr auto kForkPatience = std::chrono::seconds(1);

std::size_t order_size(const std::vector<std::string>& args) {
  std::size_t size = 0;
  for (const std::string& arg : args)
    size += arg.size() + 1;
  return size;
}

// The pidfd of the spare's child, once it has forked it.
base::UniqueFd open_spare_child(pid_t spare) {
  const auto deadline = std::chrono::steady_clock::now() + kForkPatience;
  do {
    for (pid_t pid : descendants_of(spare)) {
      base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
      std::optional<ProcInfo> info = read_proc_info(pid);
      // Read by pid after the pidfd was opened: what the pidfd names was still unreaped after
      // the read, so the pid was still its own and the facts are about it. The spare is our
      // unreaped child, so no other process has its pid as a parent.
      if (pidfd && info && info->ppid == spare &&
          ::syscall(SYS_pidfd_send_signal, pidfd.get(), 0, nullptr, 0) == 0)
        return pidfd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

}  // namespace

std::optional<SpareHelper> SpareHelper::start(const std::string& helper_path,
                                              const std::optional<std::string>& cgroup_parent) {
  int pair[2];
  if (sys::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    return std::nullopt;
  base::UniqueFd ours(pair[0]);
  base::UniqueFd theirs(pair[1]);
  // Until its order comes, the spare's standard streams lead nowhere.
  base::UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd)
    return std::nullopt;
  const int null = null_fd.get();
  std::vector<std::string> argv{helper_path, "--spare"};
  if (cgroup_parent) {
    argv.emplace_back("--cgroup-parent");
    argv.push_back(*cgroup_parent);
  }
  std::expected<pid_t, int> pid = spawn_helper(argv, {null, null, null}, theirs.get());
  if (!pid)
    return std::nullopt;
  base::UniqueFd child = open_spare_child(*pid);
  return SpareHelper(std::move(ours), *pid, std::move(child), cgroup_parent);
}

SpareHelper::~SpareHelper() {
  if (pid_ < 0)
    return;
  socket_.reset();
  // Let go of, the spare reaps its child itself; killed, its child dies with it and is ours.
  if (child_)
    reap_when_ended(std::move(child_));
  let_go_of_helper(pid_);
}

bool SpareHelper::fits(const std::vector<std::string>& args) {
  return order_size(args) <= protocol::kMaxOrder;
}

bool SpareHelper::send_order(const std::vector<std::string>& args,
                             const std::array<int, 3>& streams) {
  std::string text;
  text.reserve(order_size(args));
  for (const std::string& arg : args) {
    text += arg;
    text += '\0';
  }
  iovec data{text.data(), text.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof streams)] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* fds = CMSG_FIRSTHDR(&message);
  fds->cmsg_level = SOL_SOCKET;
  fds->cmsg_type = SCM_RIGHTS;
  fds->cmsg_len = CMSG_LEN(sizeof streams);
  std::memcpy(CMSG_DATA(fds), streams.data(), sizeof streams);
  ssize_t n;
  do {
    n = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace ostrel::posixproc
