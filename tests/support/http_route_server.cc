/*
 * Runs an HTTP/1.1 server on one background thread that answers from a table of routes and keeps a
 * copy of each request. One coroutine accepts connections and starts another for each, which
 * loops: read a request, pick its handler, record it, run the handler, then write or withhold the
 * reply as its fields say. The test's threads and the server's thread share the routes, the
 * recorded requests and the counters, all under mutex_. Handlers run with that mutex free, so they
 * may add routes or read the records.
 */
#include "support/http_route_server.h"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace korvel::test {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Makes an awaited call return its error code as the first tuple element in place of throwing, so
// a dropped connection ends a coroutine through a plain co_return.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Decodes one name or value, never a whole query, since a decoded '&' or '=' would look like a
// separator. "a+b%21" becomes "a b!". A '%' without two hex digits after it stays as it is, and
// decoding goes on at the next character.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size()) {
      const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      const int hi = hex(s[i + 1]);
      const int lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) {
        out.push_back(s[i]);
        continue;
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

asio::awaitable<void> pause(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(kAwait);
}

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return true;
  }
  return false;
}

// Writes the handler's headers first, then the ones computed here. A 5-byte body gives
// "Content-Length: 5"; with declared_length 9 the same body gives 9, and with omit_length there is
// no computed length, just "Connection: close", which tells the client to read until the end of
// the stream.
std::string head_text(const HttpReply& reply) {
  const auto reason = beast_http::obsolete_reason(static_cast<beast_http::status>(reply.status));
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, std::string_view(reason));
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!reply.omit_length && !has_header(reply.headers, "content-length")) {
    head += fmt::format("Content-Length: {}\r\n", reply.declared_length.value_or(reply.body.size()));
  }
  if (reply.close || reply.omit_length) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Splits before decoding, so an escaped '&' or '=' stays inside its name or value. "a=1&b&c=x%20y"
// gives ("a","1"), ("b","") and ("c","x y"); a trailing '&' adds a pair with both parts empty.
// Repeated names are kept.
HeaderList RecordedRequest::query_pairs() const {
  HeaderList pairs;
  if (!query || query->empty()) return pairs;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    pairs.emplace_back(form_decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

HttpReply HttpReply::json(unsigned status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", "application/json");
  reply.body = std::move(body);
  return reply;
}

HttpReply HttpReply::text(unsigned status, std::string body, std::string content_type) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.body = std::move(body);
  return reply;
}

HttpReply&& HttpReply::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

HttpRouteServer::HttpRouteServer() : HttpRouteServer(0) {}

HttpRouteServer::HttpRouteServer(std::uint16_t port) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), port}) {
  port_ = acceptor_.local_endpoint().port();
  // Queues the accept coroutine before the thread starts, because run() returns at once when the
  // context has no work. The port is read back above since 0 lets the system choose one.
  accept_loop();
  thread_ = std::thread([this] { io_.run(); });
}

HttpRouteServer::~HttpRouteServer() {
  // Stalled connections end with the context: their coroutines are dropped.
  io_.stop();
  // A handler that is running finishes first, so one that blocks for good would hang the
  // destructor. The members it uses are destroyed only after this.
  thread_.join();
}

std::string HttpRouteServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void HttpRouteServer::route(std::string method, std::string path, Route handler) {
  std::lock_guard lock(mutex_);
  std::erase_if(routes_, [&](const Entry& e) { return !e.prefix && e.method == method && e.path == path; });
  routes_.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void HttpRouteServer::route_prefix(std::string method, std::string prefix, Route handler) {
  std::lock_guard lock(mutex_);
  std::erase_if(routes_, [&](const Entry& e) { return e.prefix && e.method == method && e.path == prefix; });
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

std::vector<RecordedRequest> HttpRouteServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpRouteServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t HttpRouteServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t HttpRouteServer::peak_unanswered() const {
  std::lock_guard lock(mutex_);
  return peak_unanswered_;
}

bool HttpRouteServer::wait_for_requests(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, patience, [&] { return requests_.size() >= count; });
}

// An exact match wins at once, wherever it stands in the table; otherwise the longest matching
// prefix does: with "/a/" and "/a/b/", "/a/b/c" goes to the second. Returns a copy of the handler,
// because a pointer into routes_ could dangle once the lock is released and a route is added.
Route HttpRouteServer::find(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Entry* best = nullptr;
  for (const Entry& e : routes_) {
    if (e.method != method) continue;
    if (!e.prefix && e.path == path) return e.handler;
    if (e.prefix && path.starts_with(e.path) && (best == nullptr || e.path.size() > best->path.size())) best = &e;
  }
  if (best != nullptr) return best->handler;
  return [](const RecordedRequest&) { return HttpReply::json(404, R"({"error":"no such route"})"); };
}

void HttpRouteServer::record(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  arrived_.notify_all();
}

void HttpRouteServer::accept_loop() {
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        for (;;) {
          auto [ec, socket] = co_await acceptor_.async_accept(kAwait);
          if (ec) co_return;
          // Head and body go in separate writes; without this the body
          // waits for the client's delayed acknowledgement of the head.
          socket.set_option(tcp::no_delay(true), ec);
          std::size_t number = 0;
          {
            std::lock_guard lock(mutex_);
            number = ++connections_;
          }
          serve(std::move(socket), number);
        }
      },
      asio::detached);
}

void HttpRouteServer::serve(tcp::socket socket, std::size_t connection) {
  asio::co_spawn(
      io_,
      [this, socket = std::move(socket), connection]() mutable -> asio::awaitable<void> {
        // Outlives each request: bytes read past the end of one, as with pipelined requests, are
        // the start of the next.
        boost::beast::flat_buffer buffer;
        for (;;) {
          beast_http::request_parser<beast_http::string_body> parser;
          parser.body_limit(64 * 1024 * 1024);
          auto [ec, n] = co_await beast_http::async_read(socket, buffer, parser, kAwait);
          if (ec) co_return;
          const auto& req = parser.get();
          RecordedRequest recorded;
          recorded.method = std::string(req.method_string());
          recorded.target = std::string(req.target());
          const std::size_t q = recorded.target.find('?');
          recorded.path = recorded.target.substr(0, q);
          if (q != std::string::npos) recorded.query = recorded.target.substr(q + 1);
          for (const auto& field : req) {
            recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
          }
          recorded.body = req.body();
          recorded.connection = connection;
          const bool keep_alive = req.keep_alive();
          // Chosen before the request is recorded, so a test that wakes from wait_for_requests and
          // replaces the route no longer affects this answer.
          const Route handler = find(recorded.method, recorded.path);
          {
            std::lock_guard lock(mutex_);
            peak_unanswered_ = std::max(peak_unanswered_, ++unanswered_);
          }
          record(recorded);
          // Runs on the thread that serves all connections, so a handler that sleeps holds up the
          // others; reply.delay suspends this coroutine alone.
          const HttpReply reply = handler(recorded);

          if (reply.delay.count() > 0) co_await pause(reply.delay);
          {
            std::lock_guard lock(mutex_);
            --unanswered_;
          }
          if (reply.stall == HttpReply::Stall::HangUp) {
            boost::system::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            co_return;
          }
          if (reply.stall == HttpReply::Stall::BeforeHead) {
            co_await pause(std::chrono::hours(1));
            co_return;
          }
          const std::string head = head_text(reply);
          if (auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(head), kAwait); wec) co_return;
          std::string_view body = reply.body;
          if (reply.stall == HttpReply::Stall::AfterHead) body = body.substr(0, reply.stall_after_bytes);
          // A 10-byte body in pieces of 4 goes out as 4, 4 and 2 bytes, with any pause before the
          // second and third. Zero means a single piece; an empty body skips the loop, so a zero
          // step cannot repeat.
          const std::size_t piece = reply.piece_bytes == 0 ? body.size() : reply.piece_bytes;
          for (std::size_t sent = 0; sent < body.size(); sent += piece) {
            if (sent > 0 && reply.piece_delay.count() > 0) co_await pause(reply.piece_delay);
            const auto part = body.substr(sent, piece);
            if (auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(part), kAwait); wec) co_return;
          }
          if (reply.stall == HttpReply::Stall::AfterHead) {
            co_await pause(std::chrono::hours(1));
            co_return;
          }
          // Without a length, the close is what ends the body. A declared length may differ from
          // the bytes sent, which would make the client misread where the next reply starts.
          if (!keep_alive || reply.close || reply.omit_length || reply.declared_length) {
            boost::system::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            co_return;
          }
        }
      },
      asio::detached);
}

}  // namespace korvel::test
