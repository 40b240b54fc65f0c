#include "posixproc/spare_helper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "posixproc/helper_reaper.h"
#include "posixproc/helper_spawn.h"
#include "posixproc/job_protocol.h"
#include "posixproc/sys.h"

namespace ostrel::posixproc {

namespace {

std::size_t order_size(const std::vector<std::string>& args) {
  std::size_t size = 0;
  for (const std::string& arg : args)
    size += arg.size() + 1;
  return size;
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
  return SpareHelper(std::move(ours), *pid, cgroup_parent);
}

SpareHelper::~SpareHelper() {
  if (pid_ < 0)
    return;
  socket_.reset();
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
