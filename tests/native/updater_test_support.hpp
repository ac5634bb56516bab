// Helpers for the updater tests: a scratch folder, throw-away minisign keys
// made with the minisign tool, tar.gz packages and a small HTTP server on
// 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "loopback_http_server.hpp"
#include "updater/minisign.hpp"

namespace pennova::updater::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error, so a test comparing
// contents sees "" for a missing file.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, std::string_view data) {
  // Binary mode keeps the bytes as given, and trunc drops whatever an earlier write left behind.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline void run(const std::string& command) {
  // The shell runs the command with its output discarded, so the exception's text is the only
  // trace of which command failed.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes keep spaces and dollar signs literal for the shell; the path itself must hold no
// single quote.
inline std::string shell_quote(const fs::path& p) { return "'" + p.string() + "'"; }

struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "pennova-updater-XXXXXX").string();
    // mkdtemp replaces the X characters inside this buffer, so the string has to be writable and
    // `path` is taken from it only afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    fs::remove_all(path, ec);
  }
};

// A minisign key pair without a password, made by the minisign tool.
struct KeyPair {
  fs::path pub, sec;
  KeyPair(const fs::path& dir, const std::string& name) : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
    run("minisign -G -W -p " + shell_quote(pub) + " -s " + shell_quote(sec));
  }
  // The form the configuration holds: the public key file's text in base64.
  std::string setting() const { return base64_encode(read_file(pub)); }
  // Signs a file; `legacy` uses the older algorithm over the whole file.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& comment = "pennova update") const {
    // The signature lands beside the signed file: "a.tar.gz" gives "a.tar.gz.minisig". `comment`
    // is put between single quotes below, so it must not contain one.
    fs::path sig = file.string() + ".minisig";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(sec) + " -t '" + comment + "' -m " +
        shell_quote(file) + " -x " + shell_quote(sig));
    return read_file(sig);
  }
};

// A .tar.gz holding one file `entry` with `contents`, made by tar.
inline std::string make_package(const fs::path& dir, const std::string& entry, std::string_view contents) {
  fs::path staging = dir / "staging";
  fs::create_directories(staging);
  write_file(staging / entry, contents);
  fs::path archive = dir / "package.tar.gz";
  // With -C, tar stores the bare entry name instead of the staging path. `entry` goes into the
  // command unquoted, so it has to be one plain word.
  run("tar -czf " + shell_quote(archive) + " -C " + shell_quote(staging) + " " + entry);
  fs::remove_all(staging);
  return read_file(archive);
}

// Serves fixed responses on 127.0.0.1, one request per connection.
class LocalHttpServer {
 public:
  struct Route {
    int status = 200;
    std::string body = {};
    std::chrono::milliseconds delay{0};
    std::string location = {};  // sent as a Location header when set
    // When set, the body goes out one byte per interval (a stalling server).
    std::chrono::milliseconds trickle{0};
  };

  LocalHttpServer() {
    fd_ = ::pennova::test::listen_on_loopback(16, port_);
    // The thread starts in the constructor's body, once every member exists, because serve() and
    // answer() use the mutex and maps declared after thread_.
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    // The order matters: the accept loop ends first so that no new answer thread can start, then
    // the detached ones, which still use this object, are waited for, and only then is the
    // listening socket closed.
    stop_ = true;
    thread_.join();
    while (active_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fd_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Indexing inserts a zero for a path not yet asked for, which is why this method is not const.
    // The key is the raw request target, query included.
    return hits_[path];
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop_ again even when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // Counted before the thread exists; otherwise the destructor could read zero while an answer
      // was just about to begin.
      ++active_;
      std::thread([this, c] {
        answer(c);
        --active_;
      }).detach();
    }
  }
  void answer(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from index
    // 4: "/a".
    auto sp1 = req.find(' ');
    auto sp2 = req.find(' ', sp1 + 1);
    std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
    Route route{404, "not found"};
    {
      std::lock_guard lock(mutex_);
      // The hit counts before the delay and for unknown paths too. The route is copied so the lock
      // is free while a slow answer sleeps.
      ++hits_[path];
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    std::this_thread::sleep_for(route.delay);
    std::string head = "HTTP/1.1 " + std::to_string(route.status) +
                       " X\r\nContent-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n";
    if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
    head += "\r\n";
    auto send_all = [c](std::string_view out) {
      for (std::size_t off = 0; off < out.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
      }
      return true;
    };
    if (route.trickle.count() == 0) {
      send_all(head + route.body);
    } else if (send_all(head)) {
      // Content-Length already promised the whole body, so the client keeps waiting for the rest.
      // Checking stop_ per byte keeps the destructor from sitting through a long trickle: 1000
      // bytes at 10 ms would take 10 seconds.
      for (std::size_t i = 0; i < route.body.size() && !stop_; ++i) {
        if (!send_all(std::string_view(route.body).substr(i, 1))) break;
        std::this_thread::sleep_for(route.trickle);
      }
    }
    ::close(c);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> active_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace pennova::updater::testing
