// Whether something on this machine accepts TCP connections on a port: the readiness check of a
// command whose readyWhen is "port:{n}".
//
// Thread safety: safe from any thread.
#pragma once

#include <cstdint>

namespace ostrel::runner {

// Connects to localhost:port (127.0.0.1, then ::1) and closes the connection at once; true when
// either connection was accepted. A closed port on the loopback answers at once, so this does not
// block for long.
bool local_port_answers(std::uint16_t port);

}  // namespace ostrel::runner
