#pragma once

// The HTTP client under the cloud service and package registry clients.
//
// Transfers run on libcurl's multi interface, driven by one thread that
// each client owns: nothing of a request runs on the thread that asks for
// it (a session's runtime thread, the interface's task pool), and the
// client's multi handle is its connection pool, reused by every request the
// client sends. The answer comes back through an Asio completion token:
// `co_await client.async_send(request, use_awaitable)` resumes on the
// awaiting coroutine's executor, `use_future` suits blocking work.
//
// Every request ends: each carries connect, total and stall time-outs and a
// body cap (HttpLimits); the awaiting operation's cancellation slot (an
// awaitable operator `||`, a cancellation signal) cancels it at once, as
// does shutdown(). TLS peers are verified as libcurl does by default;
// nothing here turns that off. Only http and https URLs are fetched, and
// redirects are not followed. Nothing of a request is logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include "base/error.h"
#include "cloud/http/http_request.h"
#include "cloud/http/http_response.h"

namespace korvel::cloud::http {

class Engine;

class HttpClient {
 public:
  // `default_headers` go with every request the client sends.
  explicit HttpClient(Headers default_headers);
  // Cancels whatever is still in flight and joins the transfer thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Completes with the answer once its body is in (or could not be read,
  // see HttpResponse), or with the reason no answer came: a request that
  // cannot be built (a URL that does not parse, a scheme other than http
  // and https, a header value with a control character), a failed
  // connection, name resolution or TLS handshake, a time-out, cancellation.
  // The error texts never contain the URL or a header value.
  template <class Token>
  auto async_send(HttpRequest request, Token&& token);

  // Ends every request in flight at once with "request cancelled" and fails
  // every later one before it starts. Returns once the requests in flight
  // have been completed (their handlers posted to their executors).
  void shutdown();

  using Completion = std::function<void(Result<HttpResponse>)>;

 private:
  std::uint64_t start(HttpRequest request, Completion done);
  static void cancel(const std::weak_ptr<Engine>& engine, std::uint64_t id);

  std::shared_ptr<Engine> engine_;
};

// Shuts down every HTTP client of the process, for the program's exit: work
// that still holds a client of its own (a task on the blocking pool) then
// ends at once instead of at its time-out.
void shutdown_all_clients();

template <class Token>
auto HttpClient::async_send(HttpRequest request, Token&& token) {
  namespace asio = boost::asio;
  return asio::async_initiate<Token, void(Result<HttpResponse>)>(
      [this](auto handler, HttpRequest req) {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto tracked =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        using Slot = decltype(slot);
        using Work = decltype(tracked);
        struct Pending {
          Handler handler;
          Work work;
          Slot slot;
        };
        auto pending = std::make_shared<Pending>(Pending{std::move(handler), std::move(tracked), slot});
        const std::uint64_t id = start(std::move(req), [pending](Result<HttpResponse> result) {
          // Always posted: a handler never runs on the transfer thread.
          asio::post(pending->work, [pending, result = std::move(result)]() mutable {
            pending->slot.clear();
            std::move(pending->handler)(std::move(result));
          });
        });
        if (slot.is_connected()) {
          slot.assign([engine = std::weak_ptr<Engine>(engine_), id](asio::cancellation_type type) {
            if (type != asio::cancellation_type::none) cancel(engine, id);
          });
        }
      },
      token, std::move(request));
}

}  // namespace korvel::cloud::http
