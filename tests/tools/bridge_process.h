// Runs ostrel-bridge as a child with pipes on its standard streams, for black-box tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::fakes {

class BridgeProcess {
 public:
  // Starts ostrel-bridge with OSTREL_DATA_DIR set to `data_dir`.
  explicit BridgeProcess(const std::filesystem::path& data_dir) {
    signal(SIGPIPE, SIG_IGN);  // writing to a child we killed must not end the test
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> env_text = {"OSTREL_DATA_DIR=" + data_dir.string()};
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).substr(0, 16) != "OSTREL_DATA_DIR=")
        env_text.emplace_back(*e);
    }
    std::vector<char*> env;
    for (std::string& e : env_text)
      env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = OSTREL_BIN_DIR "/ostrel-bridge";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  ~BridgeProcess() {
    close_input();
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes `line` and a line break; false once the child is gone.
  bool send(const std::string& line) {
    std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void close_input() {
    if (in_ >= 0)
      ::close(in_);
    in_ = -1;
  }

  // The next output line, or nothing at end of output or after `timeout`.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return next_line(out_, out_buffer_, timeout);
  }

  // Every remaining output line until the child closes its output.
  std::vector<std::string> read_all() {
    std::vector<std::string> lines;
    while (auto line = read_line())
      lines.push_back(*line);
    return lines;
  }

  // Everything the child wrote to standard error, once it has closed it.
  std::string read_stderr() {
    std::string text;
    while (auto line = next_line(err_, err_buffer_, std::chrono::seconds(30)))
      text += *line + "\n";
    return text + err_buffer_;
  }

  // Waits for the child to end; its wait status.
  int wait() {
    if (!exit_status_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_status_ = status;
    }
    return *exit_status_;
  }

  void kill_hard() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  static std::optional<std::string> next_line(int fd, std::string& buffer,
                                              std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        return std::nullopt;
      char chunk[65536];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  std::optional<int> exit_status_;
};

}  // namespace ostrel::fakes
