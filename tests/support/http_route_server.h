#pragma once

// An HTTP/1.1 server on 127.0.0.1 for tests of the HTTP clients: a table of
// routes (method and path, exact or by prefix) whose handlers build the
// reply, every request recorded as it arrived (method, target, headers in
// order, body, the connection that carried it). Replies can be slow (a delay
// before the head, a body sent in pieces), stall (no head at all, or a head
// and part of the body, then nothing), declare a length other than the body
// they send, or carry header bytes a well-behaved server would not send:
// the head is written as raw text, never checked.
//
// It runs on a thread of its own and keeps connections alive as the client
// asks, so a client's connection reuse shows in connections(). Handlers run
// on the server's thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace korvel::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // the target before '?'
  std::optional<std::string> query;  // after '?', as sent; none without '?'
  HeaderList headers;
  std::string body;
  std::size_t connection = 0;  // 1 for the first connection accepted, and so on

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The query's pairs, decoded ('+' as space, "%XX" as its byte), in order.
  HeaderList query_pairs() const;
};

struct HttpReply {
  // HangUp closes the connection once the request is read, answering
  // nothing: the service may have done the work, the client never learns.
  enum class Stall { None, BeforeHead, AfterHead, HangUp };

  unsigned status = 200;
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the head
  Stall stall = Stall::None;
  std::size_t stall_after_bytes = 0;  // AfterHead: how much of the body goes first
  // A body sent in pieces of this size with `piece_delay` between them.
  std::size_t piece_bytes = 0;
  std::chrono::milliseconds piece_delay{0};
  // The Content-Length to declare in place of the body's size.
  std::optional<std::size_t> declared_length;
  // No Content-Length at all: the body runs until the connection closes.
  bool omit_length = false;
  // Closes the connection after this reply.
  bool close = false;

  static HttpReply json(unsigned status, std::string body);
  static HttpReply text(unsigned status, std::string body, std::string content_type = "text/plain");
  HttpReply&& with_header(std::string name, std::string value) &&;
};

using Route = std::function<HttpReply(const RecordedRequest&)>;

class HttpRouteServer {
 public:
  HttpRouteServer();
  // On that port of 127.0.0.1; 0 for any free one. Throws when it is taken.
  explicit HttpRouteServer(std::uint16_t port);
  ~HttpRouteServer();
  HttpRouteServer(const HttpRouteServer&) = delete;
  HttpRouteServer& operator=(const HttpRouteServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // Answers `method` requests for exactly `path`; a later route for the same
  // method and path replaces the earlier one.
  void route(std::string method, std::string path, Route handler);
  // Answers `method` requests whose path begins with `prefix`, unless an
  // exact route or a longer prefix matches. Unmatched requests get 404.
  void route_prefix(std::string method, std::string prefix, Route handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // The most requests that were ever waiting for their answers at once. A
  // request stops waiting before the first byte of its answer is written, so
  // a client that sends its next request only after an answer never shows
  // more than it had outstanding.
  std::size_t peak_unanswered() const;
  // Whether `count` requests have arrived within `patience`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;

 private:
  struct Entry {
    std::string method;
    std::string path;
    bool prefix = false;
    Route handler;
  };

  void accept_loop();
  void serve(boost::asio::ip::tcp::socket socket, std::size_t connection);
  Route find(const std::string& method, const std::string& path) const;
  void record(RecordedRequest request);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Entry> routes_;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_ = 0;
  std::size_t unanswered_ = 0;
  std::size_t peak_unanswered_ = 0;

  std::thread thread_;
};

}  // namespace korvel::test
