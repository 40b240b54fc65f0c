#include <sys/socket.h>

#include <cerrno>

#include "base/loopback_address.h"
#include "base/unique_fd.h"
#include "runner/port_probe.h"

namespace ostrel::runner {
namespace {

bool connects(const base::SocketAddress& address) {
  base::UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd)
    return false;
  int result = 0;
  do {
    result = ::connect(fd.get(), address.get(), address.size);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool local_port_answers(std::uint16_t port) {
  return connects(base::loopback_address(AF_INET, port)) ||
         connects(base::loopback_address(AF_INET6, port));
}

}  // namespace ostrel::runner
