// SocketAddress and loopback_address(): 127.0.0.1 or ::1 with a port, in the form bind, connect
// and getsockname take, the same on POSIX and Windows. Header-only, so that the test helper, which
// links nothing else, can use it too.
//
// Thread safety: values; any thread.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

namespace ostrel::base {

// Room for an address of either IP family; `size` is what the socket calls read, or fill in.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }

  // The port in host order; an address that is not IPv6 is read as IPv4.
  std::uint16_t port() const {
    if (storage.ss_family == AF_INET6)
      return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  }
};

// The loopback address of `family` (AF_INET6, otherwise IPv4) with `port`; 0 lets bind choose.
inline SocketAddress loopback_address(int family, std::uint16_t port) {
  SocketAddress address;
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    address.size = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    address.size = sizeof *v4;
  }
  return address;
}

}  // namespace ostrel::base
