// A small HTTP/1.1 server on 127.0.0.1 for the link preview tests: one
// request per connection, handlers that can stream (chunked bodies, slow
// answers), and counts of connections and requests per path. Every
// connection thread is joined when the server stops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace pennova::test {

// A listening socket on 127.0.0.1 with a port the system picks; `port` gets it.
inline int listen_on_loopback(int backlog, std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port stays 0 and bind picks a free port. The number is known only after
  // getsockname has filled addr again.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    // The descriptor is a plain int with no owner, so it has to be closed before the throw.
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// One thread accepts connections and starts a further thread for each of them. Handlers run on
// those threads, possibly several at once, so state they share with the test needs its own
// synchronisation.
class LoopbackHttpServer {
 public:
  struct Request {
    std::string path;  // with the query
    std::string head;  // request line and headers
  };
  // Writes to the client; false once the client has gone.
  struct Writer {
    // Borrowed: answer() closes it once the handler has returned, so a Writer must not be kept
    // beyond that.
    int fd;
    const std::atomic<bool>* stopping;
    bool send(std::string_view data) const {
      for (std::size_t off = 0; off < data.size();) {
        // The kernel may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error return; without it SIGPIPE could end the whole test
        // process.
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
      }
      return true;
    }
    // Waits until the client closes the connection or the server stops.
    void hold_open() const {
      char buf[256];
      while (!stopping->load()) {
        pollfd p{fd, POLLIN, 0};
        // The 20 ms timeout lets the loop look at the stop flag again. Bytes that still arrive are
        // thrown away, and a result of 0 or less from recv means that the connection is over.
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
      }
    }
  };
  using Handler = std::function<void(const Request&, const Writer&)>;

  LoopbackHttpServer() {
    // The socket listens before the thread starts, so port() is valid and clients can connect as
    // soon as the constructor returns.
    fd_ = listen_on_loopback(128, port_);
    accept_thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    // The order matters. The flag ends the loops, joining the accepting thread guarantees that no
    // connection is added any more, and only then can the list be walked and joined. A handler
    // that ignores the stop flag and blocks would block this destructor too.
    stopping_ = true;
    accept_thread_.join();
    for (auto& t : connections_) t.join();
    ::close(fd_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }

  void on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier handler for the same path, also while the server is running.
    handlers_[path] = std::move(handler);
  }
  // A complete answer with a Content-Length.
  void serve_text(const std::string& path, std::string body, int status = 200, std::string headers = "") {
    // Captures copies, because the handler runs later on another thread, when the arguments are
    // gone.
    on(path, [=](const Request&, const Writer& w) { w.send(response(status, body, headers)); });
  }
  void redirect(const std::string& path, std::string location, int status = 302) {
    serve_text(path, "", status, "Location: " + location + "\r\n");
  }

  static std::string response(int status, const std::string& body, const std::string& headers = "") {
    // Extra headers are put straight before the blank line, so each must end in "\r\n" itself, as
    // the Location header in redirect() does.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
  }

  int connections() const { return connections_count_.load(); }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A path not asked for yet is inserted with 0, which is why this method is not const.
    return hits_[path];
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_count_;
      connections_.emplace_back([this, c] { answer(c); });
    }
  }

  void answer(int c) {
    std::string head;
    char buf[4096];
    // Reads up to the blank line after the headers; a request body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    Request req;
    req.head = head;
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1". Without two spaces the path stays empty and normally
    // ends in the 404 answer.
    if (sp1 != std::string::npos && sp2 != std::string::npos) req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    Handler handler;
    {
      // The handler is copied out under the lock and called after it is released, so a slow answer
      // holds up neither other requests nor on().
      std::lock_guard lock(mutex_);
      // Counted with the query, so "/a?x=1" does not add to hits("/a"). The count rises before the
      // answer is sent, so a client that has its answer finds its request counted.
      ++hits_[req.path];
      auto it = handlers_.find(req.path);
      // An exact match with the query wins; otherwise "/a?x=1" falls back to the handler for "/a".
      if (it == handlers_.end()) it = handlers_.find(req.path.substr(0, req.path.find('?')));
      if (it != handlers_.end()) handler = it->second;
    }
    const Writer w{c, &stopping_};
    if (handler) {
      handler(req, w);
    } else {
      w.send(response(404, "not found"));
    }
    ::close(c);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_count_{0};
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, int> hits_;
  std::list<std::thread> connections_;  // touched by the accepting thread only
  std::thread accept_thread_;
};

}  // namespace pennova::test
