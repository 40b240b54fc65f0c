#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "runner/port_probe.h"

namespace ostrel::runner {
namespace {

bool connects(const sockaddr* address, socklen_t size) {
  base::UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd)
    return false;
  int result = 0;
  do {
    result = ::connect(fd.get(), address, size);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool local_port_answers(std::uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connects(reinterpret_cast<const sockaddr*>(&v4), sizeof v4))
    return true;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  return connects(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

}  // namespace ostrel::runner
