// ostrel-test-helper: a small program that the process tests start, doing one step after another
// as its arguments say. It stands in for real commands: printers, sleepers, daemons, floods.
//
// usage: ostrel-test-helper STEP [ARGS] [STEP [ARGS]]...
//   lines N               N lines "line i" on stdout
//   err-lines N           N lines "error i" on stderr
//   bytes N               N bytes "x" on stdout, no final newline
//   text TEXT             TEXT on stdout as given, with \n \r \t \e \\ and \xHH escapes
//   repeat COUNT TEXT     TEXT (escapes as for text) COUNT times on stdout
//   progress N            N carriage-return redraws "progress i/N", then a newline
//   color                 lines with SGR colours, bold, a cursor move and an erase sequence
//   latin1                "café" in ISO-8859-1 bytes, then a newline
//   flood BYTES           about BYTES of output in 100-byte lines, as fast as it can
//   sleep MS              sleep MS milliseconds (-1: until killed)
//   exit CODE             exit now with CODE
//   ignore-term           ignore SIGTERM from here on
//   spawn-child MS FILE   a child that sleeps MS and keeps our streams; its pid into FILE
//                         ("-": nowhere)
//   daemonise MS FILE     a double-forked setsid grandchild on /dev/null that sleeps MS; its pid
//                         into FILE once it runs
//   fork-chain            forever: fork a child, which carries on, and exit (a process that
//                         keeps changing its pid, as runaway scripts do)
//   pid FILE              our pid into FILE
//   touch FILE            create FILE (tells a test we got here)
//   wait-file FILE        wait until FILE exists (the test tells us to go on)
//   env NAME              the variable's value and a newline ("(unset)" when unset)
//   cwd                   the working folder and a newline
//   list-fds              our open descriptors above 2, one per line ("none" if there are none)
//   signals               the SigBlk and SigIgn lines of /proc/self/status (what we were started
//                         with ignoring and blocking)
//   close-out             close stdout and stderr
//   fork                  the rest of the steps run in a child; we wait for it and exit with
//                         its code (twice: the steps run in a grandchild)
//   burn MS               keep one core busy for MS milliseconds (-1: until killed)
//   alloc MB              allocate MB mebibytes and touch every page (kept until we exit)
//   listen KIND FILE      a socket of KIND (tcp4, tcp6, udp4, udp6) bound to an ephemeral port
//                         on loopback, TCP ones listening; the port into FILE; kept open
//   listen-on PORT        a TCP socket listening on 127.0.0.1:PORT; when the port is taken,
//                         "Error: listen EADDRINUSE: address already in use 127.0.0.1:PORT" on
//                         stderr and exit 1, as a development server reports it
// Without an "exit" step it exits with 0 after the last step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/loopback_address.h"
#include "tools/test_helper_steps.h"

namespace {

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void sleep_ms(long ms) {
  if (ms < 0) {
    for (;;)
      ::pause();
  }
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void write_file(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  write_all(fd, text);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());  // readers see the whole file or none
}

std::string list_fds() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return "error\n";
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9')
      continue;
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own)
      out += std::to_string(fd) + "\n";
  }
  ::closedir(dir);
  return out.empty() ? "none\n" : out;
}

// A socket bound to loopback: to `port`, or to an ephemeral one when it is 0. Its fd, or -1 with
// errno set.
int bind_loopback(const std::string& kind, std::uint16_t port) {
  const int family = kind == "tcp6" || kind == "udp6" ? AF_INET6 : AF_INET;
  const bool tcp = kind == "tcp4" || kind == "tcp6";
  int fd = ::socket(family, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (fd < 0)
    return -1;
  const ostrel::base::SocketAddress address = ostrel::base::loopback_address(family, port);
  if (::bind(fd, address.get(), address.size) != 0 || (tcp && ::listen(fd, 4) != 0)) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  ostrel::base::SocketAddress address;
  ::getsockname(fd, address.get(), &address.size);
  return address.port();
}

[[noreturn]] void usage() {
  write_all(2, "usage: ostrel-test-helper STEP [ARGS]... (see the source for the steps)\n");
  ::_exit(100);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  auto next = [&]() -> std::string {
    if (i >= args.size())
      usage();
    return args[i++];
  };
  if (args.empty())
    usage();
  while (i < args.size()) {
    std::string step = next();
    if (ostrel::tools::run_text_step(step, next, write_all))
      continue;
    if (step == "sleep") {
      sleep_ms(std::atol(next().c_str()));
    } else if (step == "exit") {
      return std::atoi(next().c_str());
    } else if (step == "ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (step == "spawn-child") {
      long ms = std::atol(next().c_str());
      std::string file = next();
      pid_t pid = ::fork();
      if (pid == 0) {
        sleep_ms(ms);
        ::_exit(0);
      }
      if (pid > 0 && file != "-")
        write_file(file, std::to_string(pid));
    } else if (step == "daemonise") {
      long ms = std::atol(next().c_str());
      std::string file = next();
      pid_t pid = ::fork();
      if (pid == 0) {
        ::setsid();
        if (::fork() != 0)
          ::_exit(0);
        int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
          ::dup2(null_fd, fd);
        ::close(null_fd);
        write_file(file, std::to_string(::getpid()));
        sleep_ms(ms);
        ::_exit(0);
      }
      if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    } else if (step == "fork-chain") {
      for (;;) {
        pid_t pid = ::fork();
        if (pid > 0)
          ::_exit(0);
        sleep_ms(1);  // the child carries on as the next link
      }
    } else if (step == "pid") {
      write_file(next(), std::to_string(::getpid()));
    } else if (step == "touch") {
      write_file(next(), "");
    } else if (step == "wait-file") {
      std::string file = next();
      struct stat st;
      while (::stat(file.c_str(), &st) != 0)
        sleep_ms(5);
    } else if (step == "env") {
      const char* value = std::getenv(next().c_str());
      write_all(1, std::string(value != nullptr ? value : "(unset)") + "\n");
    } else if (step == "cwd") {
      char buf[4096];
      write_all(1, std::string(::getcwd(buf, sizeof buf) != nullptr ? buf : "?") + "\n");
    } else if (step == "list-fds") {
      write_all(1, list_fds());
    } else if (step == "signals") {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:"))
          write_all(1, line + "\n");
    } else if (step == "close-out") {
      ::close(1);
      ::close(2);
    } else if (step == "fork") {
      pid_t pid = ::fork();
      if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      }
    } else if (step == "burn") {
      long ms = std::atol(next().c_str());
      timespec start{};
      ::clock_gettime(CLOCK_MONOTONIC, &start);
      for (unsigned long spin = 0;; ++spin) {
        asm volatile("" ::: "memory");  // the loop is the work: keep it
        if (ms < 0 || spin % 100000 != 0)
          continue;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000 >= ms)
          break;
      }
    } else if (step == "alloc") {
      std::size_t bytes = static_cast<std::size_t>(std::atol(next().c_str())) << 20;
      // Straight from the kernel, so that a sanitizer's allocator adds nothing to the figure.
      void* mapped =
          ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      auto* block = mapped == MAP_FAILED ? nullptr : static_cast<volatile char*>(mapped);
      for (std::size_t at = 0; block != nullptr && at < bytes; at += 4096)
        block[at] = 1;
    } else if (step == "listen") {
      std::string kind = next();
      std::string file = next();
      int fd = bind_loopback(kind, 0);
      write_file(file, fd < 0 ? "error " + std::to_string(errno) : std::to_string(bound_port(fd)));
    } else if (step == "listen-on") {
      std::string port = next();
      if (bind_loopback("tcp4", static_cast<std::uint16_t>(std::atoi(port.c_str()))) < 0) {
        write_all(2, "Error: listen EADDRINUSE: address already in use 127.0.0.1:" + port + "\n");
        return 1;
      }
    } else {
      usage();
    }
  }
  return 0;
}
