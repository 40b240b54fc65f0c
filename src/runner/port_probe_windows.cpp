#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/loopback_address.h"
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

bool connects(const base::SocketAddress& address) {
  SOCKET s = ::socket(address.storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return false;
  const bool connected = ::connect(s, address.get(), address.size) == 0;
  ::closesocket(s);
  return connected;
}

}  // namespace

bool local_port_answers(std::uint16_t port) {
  if (!winsock_started())
    return false;
  return connects(base::loopback_address(AF_INET, port)) ||
         connects(base::loopback_address(AF_INET6, port));
}

}  // namespace ostrel::runner
