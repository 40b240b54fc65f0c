#include <winsock2.h>
#include <ws2tcpip.h>

#include "runner/port_probe.h"

namespace ostrel::runner {
namespace {

// Winsock is started once for the process and left running: the probe runs until the end.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool connects(const sockaddr* address, int size) {
  SOCKET s = ::socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return false;
  const bool connected = ::connect(s, address, size) == 0;
  ::closesocket(s);
  return connected;
}

}  // namespace

bool local_port_answers(std::uint16_t port) {
  if (!winsock_started())
    return false;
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
