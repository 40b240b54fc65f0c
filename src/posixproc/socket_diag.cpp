#include "posixproc/socket_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace ostrel::posixproc {
namespace {

constexpr unsigned kTcpListen = 10;      // the kernel's TCP_LISTEN
constexpr unsigned kUdpUnconnected = 7;  // TCP_CLOSE: how an unconnected UDP socket reads

struct DumpRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// Sends one dump request and appends what it answers; false when the kernel refused it.
bool dump(int fd, std::uint8_t family, std::uint8_t protocol, unsigned state,
          std::vector<ListeningSocket>& out) {
  DumpRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.body.sdiag_family = family;
  request.body.sdiag_protocol = protocol;
  request.body.idiag_states = 1u << state;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
    return false;

  const runner::PortProto proto =
      protocol == IPPROTO_TCP ? runner::PortProto::tcp : runner::PortProto::udp;
  alignas(nlmsghdr) char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE)
        return true;
      if (h->nlmsg_type == NLMSG_ERROR)
        return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      const std::uint16_t port = ntohs(msg->id.idiag_sport);
      if (port == 0 || msg->idiag_inode == 0)
        continue;
      char address[INET6_ADDRSTRLEN];
      if (::inet_ntop(msg->idiag_family, msg->id.idiag_src, address, sizeof address) == nullptr)
        continue;
      out.push_back({msg->idiag_inode, {proto, address, port}});
    }
  }
}

}  // namespace

std::optional<std::vector<ListeningSocket>> query_listening_sockets() {
  base::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd)
    return std::nullopt;
  std::vector<ListeningSocket> sockets;
  const struct {
    std::uint8_t family;
    std::uint8_t protocol;
    unsigned state;
  } kDumps[] = {{AF_INET, IPPROTO_TCP, kTcpListen},
                {AF_INET6, IPPROTO_TCP, kTcpListen},
                {AF_INET, IPPROTO_UDP, kUdpUnconnected},
                {AF_INET6, IPPROTO_UDP, kUdpUnconnected}};
  for (const auto& d : kDumps) {
    // A kernel without IPv6 refuses those two; what the others found still counts.
    if (!dump(fd.get(), d.family, d.protocol, d.state, sockets) && d.family == AF_INET)
      return std::nullopt;
  }
  return sockets;
}

}  // namespace ostrel::posixproc
