// ostrel-bench-load: the workloads of bench/core_figures.py.
//
//   ostrel-bench-load flood N out   N lines of 80 bytes on stdout, in 64 KiB writes
//   ostrel-bench-load flood N alt   N lines alternating stdout and stderr, one write per line
//   ostrel-bench-load hello         "hello <CLOCK_MONOTONIC ns>" first thing, then sleeps
//   ostrel-bench-load print N       N lines of 80 bytes on stdout, then sleeps
//
// Lines are "L<10-digit number> " and filler up to 79 characters and a line feed.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      std::exit(1);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void line(char* out, long i) {
  out[0] = 'L';
  for (int d = 10; d >= 1; --d, i /= 10)
    out[d] = static_cast<char>('0' + i % 10);
  out[11] = ' ';
  std::memset(out + 12, 'x', 67);
  out[79] = '\n';
}

[[noreturn]] void sleep_forever() {
  for (;;)
    ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hello") {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char text[64];
    int n = std::snprintf(text, sizeof text, "hello %lld\n",
                          static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    write_all(1, text, static_cast<std::size_t>(n));
    sleep_forever();
  }
  if ((mode == "flood" && argc == 4) || (mode == "print" && argc == 3)) {
    const long count = std::atol(argv[2]);
    const bool alternate = mode == "flood" && std::string(argv[3]) == "alt";
    constexpr std::size_t kChunk = 64 * 1024 / 80 * 80;
    static char buffer[kChunk];
    std::size_t used = 0;
    for (long i = 0; i < count; ++i) {
      if (alternate) {
        char one[80];
        line(one, i);
        write_all(i % 2 == 0 ? 1 : 2, one, sizeof one);
        continue;
      }
      line(buffer + used, i);
      used += 80;
      if (used == kChunk) {
        write_all(1, buffer, used);
        used = 0;
      }
    }
    write_all(1, buffer, used);
    if (mode == "print")
      sleep_forever();
    return 0;
  }
  std::fprintf(stderr, "usage: ostrel-bench-load flood N out|alt | hello | print N\n");
  return 100;
}
