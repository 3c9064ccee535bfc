#pragma once

// A web server on the loopback interface for tests that drive a browser:
// it serves fixed files and takes the one report the page posts back. One
// request per connection; nothing leaves the machine.
// Made and waited on by the test thread; serves on a thread of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace lensmoor::test {

struct WebResource {
  std::string contentType;
  std::string body;
};

class LocalWebServer {
 public:
  // `resources` by path ("/", "/take.mp4"); a POST to `reportPath` is the
  // report.
  LocalWebServer(std::map<std::string, WebResource> resources, std::string reportPath)
      : resources_(std::move(resources)), reportPath_(std::move(reportPath)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalWebServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  LocalWebServer(const LocalWebServer&) = delete;
  LocalWebServer& operator=(const LocalWebServer&) = delete;

  // 0 when the server could not start.
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The body of the report, once it came; nothing after `timeout`.
  std::optional<std::string> waitForReport(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    reported_.wait_for(lock, timeout, [this] { return report_.has_value(); });
    return report_;
  }

 private:
  // How long the server thread sleeps between looks at the stop flag.
  static constexpr int kPollMilliseconds = 50;

  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  // Reads until the request (headers and body) is whole; false when the
  // peer closes or goes quiet for seconds first.
  static bool readRequest(int connection, std::string& request) {
    constexpr int kQuietMilliseconds = 10000;
    for (;;) {
      const auto headerEnd = request.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const auto at = request.find("Content-Length:");
        const std::size_t length =
            at == std::string::npos || at > headerEnd ? 0 : std::strtoul(request.c_str() + at + 15, nullptr, 10);
        if (request.size() >= headerEnd + 4 + length) return true;
      }
      pollfd waiting{connection, POLLIN, 0};
      if (::poll(&waiting, 1, kQuietMilliseconds) <= 0) return false;
      char chunk[16384];
      const ssize_t n = ::read(connection, chunk, sizeof chunk);
      if (n <= 0) return false;
      request.append(chunk, static_cast<std::size_t>(n));
    }
  }

  static void send(int connection, const std::string& status, const WebResource& resource) {
    std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + resource.contentType +
                           "\r\nContent-Length: " + std::to_string(resource.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + resource.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
      const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void answer(int connection) {
    std::string request;
    if (!readRequest(connection, request)) return;
    const auto firstSpace = request.find(' ');
    const auto secondSpace = request.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
    const std::string method = request.substr(0, firstSpace);
    const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (method == "POST" && path == reportPath_) {
      send(connection, "200 OK", {"text/plain", ""});
      std::lock_guard lock(mutex_);
      if (!report_) report_ = request.substr(request.find("\r\n\r\n") + 4);
      reported_.notify_all();
      return;
    }
    const auto found = resources_.find(path);
    if (method != "GET" || found == resources_.end()) {
      send(connection, "404 Not Found", {"text/plain", ""});
      return;
    }
    send(connection, "200 OK", found->second);
  }

  const std::map<std::string, WebResource> resources_;
  const std::string reportPath_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable reported_;
  std::optional<std::string> report_;  // guarded by mutex_
};

}  // namespace lensmoor::test
