// ostrel-job-impostor: a job helper from another version of ostrel, for the greeting check.
//
// usage (as the helper, through a link whose name ends in the mode): …-old | …-newer
//   old    greets with nothing and reports the command started, as helpers did before the greeting
//   newer  greets with the next protocol version
// Either then waits for the end of the control socket, as a real helper does.
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "posixproc/job_protocol.h"

namespace {

using namespace ostrel::posixproc;

void send_header(protocol::Op op, std::int32_t value) {
  protocol::Header header{op, value, protocol::Stage::none, 0};
  ::send(protocol::kSocketFd, &header, sizeof header, MSG_NOSIGNAL);
}

}  // namespace

int main(int, char** argv) {
  const std::string_view self(argv[0]);
  if (self.ends_with("-newer"))
    send_header(protocol::Op::hello, protocol::kVersion + 1);
  send_header(protocol::Op::started, static_cast<std::int32_t>(::getpid()));
  char byte;
  while (::recv(protocol::kSocketFd, &byte, 1, 0) > 0) {
  }
  return 0;
}
