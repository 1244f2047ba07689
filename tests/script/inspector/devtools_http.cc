// The DevTools client's plain HTTP requests.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "script/inspector/devtools_client.h"

namespace korvel::script::inspector::test {

namespace beast = boost::beast;
namespace http = beast::http;

HttpAnswer http_get(const tcp::endpoint& at, const std::string& target, const std::string& host,
                    std::optional<std::string> origin) {
  // A context for this one request: run() below returns once the write and the read have finished
  // or failed.
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(kWait);
  beast::error_code ec;
  stream.connect(at, ec);
  if (ec) return {};
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host);
  if (origin) request.set(http::field::origin, *origin);
  // Keeps status 0 and an empty body unless the whole response is read, so a failed request never
  // looks like an answer.
  HttpAnswer answer;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // The read starts from the write's handler, which keeps the two in order. The handlers hold
  // references to locals, which outlive them because run() is called before the return.
  http::async_write(stream, request, [&](beast::error_code wec, std::size_t) {
    if (wec) return;
    http::async_read(stream, buffer, response, [&](beast::error_code rec, std::size_t) {
      if (rec) return;
      answer.status = response.result_int();
      answer.body = response.body();
    });
  });
  io.run();
  return answer;
}

}  // namespace korvel::script::inspector::test
