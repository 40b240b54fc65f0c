// LoopbackServer: a tiny HTTP/1.1 server on 127.0.0.1 for the update tests. It answers fixed
// replies by path (404 for any other path) and records every request it gets. One connection at
// a time, each closed after its reply.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/loopback_address.h"

namespace ostrel::fakes {

// Runs a small blocking HTTP server on a thread of its own for as long as the object lives. A test
// registers replies with set(), builds addresses with url() and later looks at requests(). The
// thread waits in poll and hands each connection to answer(), which reads one request head,
// records it and sends the reply stored under its path. The reply table and the request list are
// shared with the test under one mutex, and the destructor stops the thread through a pipe.
class LoopbackServer {
 public:
  struct Reply {
    unsigned status = 200;
    std::string reason = "OK";  // sent as given, so a test can send a code without a phrase
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool send_length = true;  // false: no Content-Length, the end of the connection ends the body
  };

  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
    // address, where port_ is taken from.
    base::SocketAddress address = base::loopback_address(AF_INET, 0);
    if (listener_ < 0 || ::bind(listener_, address.get(), address.size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, address.get(), &address.size) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      throw std::runtime_error("the loopback server cannot listen");
    }
    port_ = address.port();
    // Started last, because serve() uses the listener and the pipe at once.
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    if (::write(stop_[1], "x", 1) < 0) {
      // The thread cannot be told; it would block the join, so there is nothing better to do.
    }
    // Joined before the descriptors are closed, since serve() polls them until it sees the byte. A
    // connection being answered is finished first.
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0)
        continue;
      // Looked at before the listener, so a pending connection does not delay the stop.
      if (fds[1].revents != 0)
        return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        answer(connection);
        ::close(connection);
      }
    }
  }

  void answer(int connection) {
    std::string head;
    char buffer[4096];
    // One read may bring only part of the head, so reading goes on to the blank line. A client
    // that closes before it is neither recorded nor answered.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0)
        return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from index 4:
    // "/a". A query string stays part of the path.
    request.path = request_line.substr(first_space + 1, request_line.rfind(' ') - first_space - 1);
    for (std::size_t start = line_end + 2; start < head.size();) {
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end - start);
      start = line_end + 2;
      const auto colon = line.find(':');
      if (line.empty() || colon == std::string::npos)
        break;
      std::string name = line.substr(0, colon);
      for (auto& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }

    Reply reply{404, "Not Found", "not here", {}};
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply goes out, so a client that has its reply finds its request in
      // requests().
      requests_.push_back(request);
      if (const auto found = replies_.find(request.path); found != replies_.end())
        reply = found->second;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nConnection: close\r\n";
    if (reply.send_length)
      response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
      response += name + ": " + value + "\r\n";
    response += "\r\n" + reply.body;
    // send may take only part of the response. MSG_NOSIGNAL makes a client that has gone an error
    // here instead of a SIGPIPE.
    for (std::size_t sent = 0; sent < response.size();) {
      const ssize_t n =
          ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  unsigned short port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Request> requests_;
};

}  // namespace ostrel::fakes
