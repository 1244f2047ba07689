/*
 * Answers HTTP requests from a background thread, so tests can fetch modules over a real socket
 * without an outside network. A test registers answers by path, builds URLs from the port the
 * system chose, and can read how often a path was requested. The test thread and the serving
 * thread share both maps under one mutex.
 */
#pragma once

// A small HTTP server on the loopback interface for module fetch tests:
// fixed answers by path, one connection at a time, counting requests.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace korvel::script::modules::test {

struct HttpAnswer {
  unsigned status = 200;
  std::string content_type = "application/javascript";
  std::string body;
  std::string location;  // for redirects
};

class LocalHttpServer {
 public:
  // Port 0 lets the system pick a free port, which url() reads back. The thread starts in the
  // body, once the members it uses are constructed.
  LocalHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    // The flag must be set before the wake-up connection. In the other order the thread could
    // return to accept() without seeing it, and join() would wait forever.
    stopping_ = true;
    boost::system::error_code ec;
    // Wake the blocking accept with a connection of our own.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  void answer(const std::string& path, HttpAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) continue;
      const std::string path(request.target());
      HttpAnswer found{404, "text/plain", "not here", ""};
      {
        std::lock_guard lock(mutex_);
        // Counted before the lookup, so a path that gets the 404 answer counts too.
        ++counts_[path];
        if (auto it = answers_.find(path); it != answers_.end()) found = it->second;
      }
      http::response<http::string_body> response{static_cast<http::status>(found.status), request.version()};
      response.set(http::field::content_type, found.content_type);
      if (!found.location.empty()) response.set(http::field::location, found.location);
      response.body() = found.body;
      response.keep_alive(false);
      // Sets Content-Length from the body, so this must follow the assignment of body().
      response.prepare_payload();
      http::write(socket, response, ec);
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpAnswer> answers_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

}  // namespace korvel::script::modules::test
