#pragma once

// A DevTools front end as far as the inspector tests need one: plain HTTP
// GETs and a WebSocket speaking the debugger protocol, each with the Host
// and Origin headers a test chooses, every wait bounded. Compiled once in
// devtools_client.cc: Beast's WebSocket stream stays out of the tests.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

namespace korvel::script::inspector::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

inline constexpr auto kWait = std::chrono::seconds(10);

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

HttpAnswer http_get(const tcp::endpoint& at, const std::string& target, const std::string& host,
                    std::optional<std::string> origin = std::nullopt);

class DevtoolsClient {
 public:
  DevtoolsClient();
  ~DevtoolsClient();
  DevtoolsClient(const DevtoolsClient&) = delete;
  DevtoolsClient& operator=(const DevtoolsClient&) = delete;

  // The handshake's HTTP status: 101 when the WebSocket is open.
  unsigned connect(const tcp::endpoint& at, const std::string& target, const std::string& host,
                   std::optional<std::string> origin = std::nullopt);
  void send(const Json& message);
  // The next message, or null once the wait runs out or the socket closes.
  Json read();
  // Sends a command and returns its response; notifications that come
  // first are kept in `events`.
  Json call(const std::string& method, Json params = Json::object());
  // The first notification named `method`, from those kept or those to come.
  Json wait_for(const std::string& method);
  void close();

  std::vector<Json> events;

 private:
  struct Socket;
  void run();

  std::unique_ptr<Socket> socket_;
  int next_id_ = 1;
};

}  // namespace korvel::script::inspector::test
