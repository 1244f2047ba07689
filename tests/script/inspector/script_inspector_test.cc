// The script inspector endpoint as a DevTools front end meets it: the target
// list, the debugger WebSocket with evaluation, breakpoints and console
// messages, and the refusals that keep other hosts and pages out. The test
// thread is the runtime's thread and pumps its event loop; the front end
// runs on a thread of its own.

#include <atomic>
#include <memory>
#include <vector>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <map>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "script/inspector/devtools_client.h"
#include "script/inspector/request_guard.h"
#include "script/inspector/script_inspector.h"
#include "script/js_runtime/fixture_module_host.h"
#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::inspector {
namespace {

using namespace std::chrono_literals;
using test::DevtoolsClient;
using test::http_get;
using test::Json;

class ScriptInspectorTest : public script::testing::RuntimeTest {
 protected:
  void SetUp() override {
    js_runtime::ScriptRuntimeOptions options;
    options.limits.call = 300ms;
    runtime_ = make_runtime(std::move(options));
    ASSERT_TRUE(runtime_);
    auto started = ScriptInspector::start(
        *runtime_, {{boost::asio::ip::make_address("127.0.0.1"), 0}, "korvel", "file:///test/main.js"});
    ASSERT_TRUE(started) << started.error().full();
    inspector_ = std::move(*started);
    at_ = inspector_->address();
    host_ = "127.0.0.1:" + std::to_string(at_.port());
  }

  void TearDown() override {
    inspector_.reset();
    runtime_.reset();
  }

  // The WebSocket path of the one target, read from the list.
  std::string target_path() {
    auto list = Json::parse(http_get(at_, "/json", host_).body, nullptr, false);
    if (!list.is_array() || list.empty()) return {};
    const std::string url = list[0].value("webSocketDebuggerUrl", "");
    const std::string prefix = "ws://" + host_;
    return url.starts_with(prefix) ? url.substr(prefix.size()) : std::string();
  }

  // Runs the runtime's event loop on this thread until `done`.
  void pump_until(const std::atomic<bool>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done.load() && std::chrono::steady_clock::now() < end) {
      (void)runtime_->poll_event_loop();
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(done.load()) << "the front end did not finish in time";
  }

  std::unique_ptr<js_runtime::ScriptRuntime> runtime_;
  std::unique_ptr<ScriptInspector> inspector_;
  boost::asio::ip::tcp::endpoint at_;
  std::string host_;
};

TEST_F(ScriptInspectorTest, ListsOneTargetAndEvaluatesOverTheWebSocketWithConsoleMessages) {
  auto list = Json::parse(http_get(at_, "/json", host_).body, nullptr, false);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["type"], "node");
  EXPECT_EQ(list[0]["title"], "korvel");
  EXPECT_EQ(list[0]["url"], "file:///test/main.js");
  const std::string ws_url = list[0]["webSocketDebuggerUrl"];
  ASSERT_TRUE(ws_url.starts_with("ws://" + host_ + "/"));
  // The path holds an unguessable token, not a fixed name.
  EXPECT_GE(ws_url.size() - ("ws://" + host_ + "/").size(), 32u);
  EXPECT_EQ(Json::parse(http_get(at_, "/json/list", host_).body, nullptr, false), list);
  auto version = Json::parse(http_get(at_, "/json/version", host_).body, nullptr, false);
  EXPECT_EQ(version["Browser"], "korvel");
  EXPECT_EQ(version["Protocol-Version"], "1.3");
  EXPECT_EQ(http_get(at_, "/nothing", host_).status, 404u);

  const std::string path = target_path();
  std::atomic<bool> done = false;
  Json evaluated, context_created, console_call, thrown;
  std::thread front_end([&] {
    DevtoolsClient client;
    if (client.connect(at_, path, host_) != 101) {
      done = true;
      return;
    }
    client.call("Runtime.enable");
    context_created = client.wait_for("Runtime.executionContextCreated");
    evaluated = client.call("Runtime.evaluate", {{"expression", "globalThis.answer = 6 * 7; answer"}});
    client.call("Runtime.evaluate", {{"expression", "console.log('hello from', 'the script')"}});
    console_call = client.wait_for("Runtime.consoleAPICalled");
    thrown = client.call("Runtime.evaluate", {{"expression", "throw new TypeError('nope')"}});
    client.close();
    done = true;
  });
  pump_until(done);
  front_end.join();

  EXPECT_EQ(context_created["params"]["context"]["auxData"]["isDefault"], true);
  EXPECT_EQ(evaluated["result"]["result"]["value"], 42) << evaluated.dump();
  // The evaluation ran in the runtime's own context.
  EXPECT_EQ(eval(*runtime_, "String(answer)"), "42");
  EXPECT_EQ(console_call["params"]["type"], "log") << console_call.dump();
  EXPECT_EQ(console_call["params"]["args"][0]["value"], "hello from");
  EXPECT_EQ(console_call["params"]["args"][1]["value"], "the script");
  EXPECT_EQ(thrown["result"]["exceptionDetails"]["exception"]["className"], "TypeError") << thrown.dump();
}

TEST_F(ScriptInspectorTest, ABreakpointPausesTheRuntimeThreadUntilTheFrontEndResumes) {
  // Line 1 (zero-based) is the breakpoint's.
  ASSERT_EQ(eval(*runtime_, "function hit(x) {\n  const y = x * 2;\n  return String(y + 1);\n}\n'defined'"), "defined");
  const std::string path = target_path();
  std::atomic<bool> armed = false, done = false;
  Json breakpoint, paused, seen_x, resumed;
  std::thread front_end([&] {
    DevtoolsClient client;
    if (client.connect(at_, path, host_) != 101) {
      armed = done = true;
      return;
    }
    client.call("Debugger.enable");
    breakpoint = client.call("Debugger.setBreakpointByUrl", {{"lineNumber", 1}, {"url", "file:///test/eval.js"}});
    armed = true;
    paused = client.wait_for("Debugger.paused");
    // Held longer than the call limit: a paused script is not a runaway one.
    std::this_thread::sleep_for(600ms);
    if (!paused.is_null()) {
      seen_x = client.call("Debugger.evaluateOnCallFrame",
                           {{"callFrameId", paused["params"]["callFrames"][0]["callFrameId"]}, {"expression", "x"}});
    }
    client.call("Debugger.resume");
    resumed = client.wait_for("Debugger.resumed");
    done = true;
    // Stay connected until the runtime thread is back.
    while (client.read() != nullptr) {
    }
  });
  pump_until(armed);
  // Blocks in the pause until the front end resumes.
  EXPECT_EQ(eval(*runtime_, "hit(20)"), "41");
  pump_until(done);
  inspector_.reset();  // closes the front end's socket
  front_end.join();

  ASSERT_FALSE(breakpoint["result"]["locations"].empty()) << breakpoint.dump();
  EXPECT_EQ(paused["params"]["callFrames"][0]["location"]["lineNumber"], 1) << paused.dump();
  EXPECT_EQ(paused["params"]["callFrames"][0]["functionName"], "hit");
  EXPECT_EQ(seen_x["result"]["result"]["value"], 20) << seen_x.dump();
  EXPECT_FALSE(resumed.is_null());
}

TEST_F(ScriptInspectorTest, APauseEndsWhenTheFrontEndLeavesOrTheRuntimeIsShutDown) {
  ASSERT_EQ(eval(*runtime_, "function stop(x) {\n  debugger;\n  return String(x);\n}\n'defined'"), "defined");
  const std::string path = target_path();

  // The front end leaves while the script is paused: the script goes on.
  {
    std::atomic<bool> armed = false;
    std::thread front_end([&] {
      DevtoolsClient client;
      if (client.connect(at_, path, host_) == 101) {
        client.call("Debugger.enable");
        armed = true;
        client.wait_for("Debugger.paused");
      }
      armed = true;
      client.close();
    });
    pump_until(armed);
    EXPECT_EQ(eval(*runtime_, "stop(1)"), "1");
    front_end.join();
  }

  // The session's shutdown ends a paused script as it ends a runaway one.
  std::atomic<bool> armed = false;
  std::thread front_end([&] {
    DevtoolsClient client;
    if (client.connect(at_, path, host_) == 101) {
      client.call("Debugger.enable");
      armed = true;
      client.wait_for("Debugger.paused");
      runtime_->termination_handle()->terminate();
      while (client.read() != nullptr) {
      }
    }
    armed = true;
  });
  pump_until(armed);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(eval(*runtime_, "stop(2)").starts_with("error: ")) << "a shut-down runtime does not finish the call";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  inspector_.reset();
  front_end.join();
}

// Each endpoint started on the runtime and let go again leaves nothing
// behind, also when its last message woke an idle runtime that runs no
// script before it is disposed (the sanitizer build checks the leaks).
TEST_F(ScriptInspectorTest, AnEndpointStartedAndStoppedAgainAndAgainStillServesTheRuntime) {
  inspector_.reset();
  for (int round = 0; round < 4; ++round) {
    auto started = ScriptInspector::start(
        *runtime_, {{boost::asio::ip::make_address("127.0.0.1"), 0}, "korvel", "file:///test/main.js"});
    ASSERT_TRUE(started) << started.error().full();
    inspector_ = std::move(*started);
    at_ = inspector_->address();
    host_ = "127.0.0.1:" + std::to_string(at_.port());
    const std::string path = target_path();
    std::atomic<bool> done = false;
    Json evaluated, enabled;
    std::thread front_end([&] {
      DevtoolsClient client;
      if (client.connect(at_, path, host_) == 101) {
        evaluated = client.call("Runtime.evaluate", {{"expression", "String(" + std::to_string(round) + " * 2)"}});
        // Runs no script: the runtime stays idle after it.
        enabled = client.call("Debugger.enable");
        client.close();
      }
      done = true;
    });
    pump_until(done);
    front_end.join();
    EXPECT_EQ(evaluated["result"]["result"]["value"], std::to_string(round * 2)) << round << evaluated.dump();
    EXPECT_TRUE(enabled.contains("result")) << round << enabled.dump();
    inspector_.reset();
  }
}

// A module transpiled from TypeScript reaches the debugger with its source
// map inline, so a front end shows and breaks in the source as written.
class InspectorSourceMapTest : public script::testing::RuntimeTest {};

TEST_F(InspectorSourceMapTest, ATranspiledModuleIsParsedWithItsSourceMap) {
  const std::string map = R"({"version":3,"sources":["typed.ts"],"names":[],"mappings":";;AAOI"})";
  auto host = std::make_shared<script::testing::FixtureModuleHost>();
  host->add("file:///mods/typed.ts", "\n\nglobalThis.typed = 1;\n", map);
  host->add("file:///mods/plain.js", "globalThis.plain = 1;\n");
  js_runtime::ScriptRuntimeOptions options;
  options.module_host = host;
  auto runtime = make_runtime(std::move(options));
  ASSERT_TRUE(runtime);
  auto inspector = ScriptInspector::start(*runtime, {{boost::asio::ip::make_address("127.0.0.1"), 0}, "korvel", "x"});
  ASSERT_TRUE(inspector) << inspector.error().full();
  const auto at = (*inspector)->address();
  const std::string host_port = "127.0.0.1:" + std::to_string(at.port());
  auto list = Json::parse(http_get(at, "/json", host_port).body, nullptr, false);
  ASSERT_TRUE(list.is_array() && !list.empty());
  const std::string path = list[0].value("webSocketDebuggerUrl", "").substr(("ws://" + host_port).size());

  std::atomic<bool> enabled = false, done = false;
  std::map<std::string, std::string> source_map_urls;
  std::thread front_end([&] {
    DevtoolsClient client;
    if (client.connect(at, path, host_port) != 101) {
      enabled = done = true;
      return;
    }
    client.call("Debugger.enable");
    enabled = true;
    while (source_map_urls.size() < 2) {
      Json parsed = client.wait_for("Debugger.scriptParsed");
      if (parsed.is_null()) break;
      const std::string url = parsed["params"].value("url", "");
      if (url.starts_with("file:///mods/")) source_map_urls[url] = parsed["params"].value("sourceMapURL", "");
    }
    client.close();
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!enabled.load() && std::chrono::steady_clock::now() < until) {
    (void)runtime->poll_event_loop();
    std::this_thread::sleep_for(2ms);
  }
  auto report = runtime->load_modules({{"file:///mods/typed.ts", "file:///mods/plain.js"}, {}});
  ASSERT_TRUE(report) << report.error().full();
  while (!done.load() && std::chrono::steady_clock::now() < until) {
    (void)runtime->poll_event_loop();
    std::this_thread::sleep_for(2ms);
  }
  front_end.join();
  inspector->reset();

  ASSERT_EQ(source_map_urls.size(), 2u);
  EXPECT_EQ(source_map_urls["file:///mods/plain.js"], "");
  const std::string prefix = "data:application/json;base64,";
  const std::string& inline_map = source_map_urls["file:///mods/typed.ts"];
  ASSERT_TRUE(inline_map.starts_with(prefix)) << inline_map;
  const std::string encoded = inline_map.substr(prefix.size());
  std::string decoded(boost::beast::detail::base64::decoded_size(encoded.size()), '\0');
  decoded.resize(boost::beast::detail::base64::decode(decoded.data(), encoded.data(), encoded.size()).first);
  EXPECT_EQ(decoded, map);
  // The comment moves no position: the module's lines are those it had.
  EXPECT_EQ(eval(*runtime, "String(typed + plain)"), "2");
}

TEST_F(ScriptInspectorTest, RefusesOtherHostsForeignPagesAndWrongTokens) {
  const std::string path = target_path();
  ASSERT_FALSE(path.empty());
  const std::string port = std::to_string(at_.port());
  struct Case {
    const char* what;
    std::string target;
    std::string host;
    std::optional<std::string> origin;
    unsigned status;
  };
  const Case cases[] = {
      {"the right token", path, host_, std::nullopt, 101},
      {"localhost by name", path, "localhost:" + port, std::nullopt, 101},
      {"the browser engine's own front end", path, host_, "devtools://devtools", 101},
      {"a front end served from loopback", path, host_, "http://127.0.0.1:9229", 101},
      {"no token", "/", host_, std::nullopt, 404},
      {"a wrong token", "/00000000-0000-0000-0000-000000000000", host_, std::nullopt, 404},
      {"the token with a suffix", path + "x", host_, std::nullopt, 404},
      {"a rebound name", path, "evil.example:" + port, std::nullopt, 403},
      {"a LAN address", path, "192.168.1.20:" + port, std::nullopt, 403},
      {"a foreign page", path, host_, "https://evil.example", 403},
      {"a page of no origin", path, host_, "null", 403},
      {"a look-alike of localhost", path, host_, "http://localhost.evil.example", 403},
  };
  for (const auto& c : cases) {
    DevtoolsClient client;
    EXPECT_EQ(client.connect(at_, c.target, c.host, c.origin), c.status) << c.what;
  }
  // The target list, which names the token, is refused alike.
  auto rebound = http_get(at_, "/json", "evil.example:" + port);
  EXPECT_EQ(rebound.status, 403u);
  EXPECT_EQ(rebound.body.find(path.substr(1)), std::string::npos);
  EXPECT_EQ(http_get(at_, "/json", host_, "https://evil.example").status, 403u);
  EXPECT_EQ(http_get(at_, "/json", "[::1]:" + port).status, 200u);
}

// A raw request over plain TCP; the answer's status line, or "" when the
// connection closes first.
std::string raw_status_line(const boost::asio::ip::tcp::endpoint& at, const std::string& request) {
  namespace asio = boost::asio;
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.expires_after(10s);
  boost::system::error_code ec;
  stream.connect(at, ec);
  if (ec) return {};
  asio::write(stream, asio::buffer(request), ec);
  if (ec) return {};
  std::string answer;
  asio::read_until(stream, asio::dynamic_buffer(answer), "\r\n", ec);
  return ec ? std::string() : answer.substr(0, answer.find("\r\n"));
}

// A second Host or Origin header cannot slip a foreign page past the first.
TEST_F(ScriptInspectorTest, EveryHostAndOriginHeaderIsChecked) {
  const std::string port = std::to_string(at_.port());
  const auto get = [&](const std::string& headers) {
    return raw_status_line(at_, "GET /json HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
  };
  EXPECT_EQ(get("Host: " + host_ + "\r\n"), "HTTP/1.1 200 OK");
  EXPECT_EQ(get("Host: " + host_ + "\r\nHost: evil.example:" + port + "\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(get("Host: evil.example:" + port + "\r\nHost: " + host_ + "\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(get("Host: " + host_ + "\r\nOrigin: devtools://devtools\r\nOrigin: https://evil.example\r\n"),
            "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(get(""), "HTTP/1.1 403 Forbidden");
}

// Hundreds of idle connections neither use up the program's descriptors nor
// keep the endpoint from serving once they are gone: past a few, each is
// closed as soon as it is accepted.
TEST_F(ScriptInspectorTest, ConnectionsBeyondAFewAreClosedAtOnce) {
  namespace asio = boost::asio;
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
  constexpr int kConnections = 600;
  for (int i = 0; i < kConnections; ++i) {
    auto socket = std::make_unique<asio::ip::tcp::socket>(io);
    boost::system::error_code ec;
    socket->connect(at_, ec);
    ASSERT_FALSE(ec) << ec.message();
    socket->non_blocking(true);
    idle.push_back(std::move(socket));
  }
  // What the endpoint closed reads as the end of the stream; the few it
  // keeps stay open and idle.
  std::vector<bool> closed(idle.size(), false);
  int closed_count = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (closed_count < kConnections - 10 && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < idle.size(); ++i) {
      if (closed[i]) continue;
      char byte;
      boost::system::error_code ec;
      idle[i]->read_some(asio::buffer(&byte, 1), ec);
      if (ec == asio::error::eof || ec == asio::error::connection_reset) {
        closed[i] = true;
        ++closed_count;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(closed_count, kConnections - 10);
  idle.clear();
  const auto until = std::chrono::steady_clock::now() + 10s;
  unsigned status = 0;
  while (status != 200 && std::chrono::steady_clock::now() < until) {
    status = http_get(at_, "/json", host_).status;
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200u);
}

// A front end that sends faster than the runtime takes its messages is read
// no further once a bound waits: memory stays flat however much it sends.
TEST_F(ScriptInspectorTest, AFloodingFrontEndIsHeldAtABound) {
  const std::string path = target_path();
  ASSERT_FALSE(path.empty());
  namespace asio = boost::asio;
  namespace websocket = boost::beast::websocket;
  asio::io_context io;
  websocket::stream<boost::beast::tcp_stream> ws(io);
  boost::system::error_code ec;
  boost::beast::get_lowest_layer(ws).connect(at_, ec);
  ASSERT_FALSE(ec);
  ws.handshake(host_, path, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The runtime thread (this one) is busy elsewhere: nothing is taken.
  const std::string message = R"({"id":1,"method":"Runtime.enable","params":{"pad":")" + std::string(1 << 20, 'x') + "\"}}";
  std::size_t sent = 0;
  bool stalled = false;
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::string failure;
  // Outlives the loop: the write held at the bound completes, cancelled, at
  // the close below.
  bool done = false;
  while (sent < 400 && std::chrono::steady_clock::now() < until) {
    done = false;
    ws.async_write(asio::buffer(message), [&](boost::system::error_code wec, std::size_t) {
      done = true;
      if (wec) failure = wec.message();
    });
    io.restart();
    io.run_for(2s);
    if (!done) {
      stalled = true;
      break;
    }
    if (!failure.empty()) break;
    ++sent;
  }
  EXPECT_TRUE(stalled) << "sent " << sent << " MB without being held " << failure;
  EXPECT_LT(sent, 100u);
  boost::beast::get_lowest_layer(ws).close();
  io.restart();
  io.run_for(1s);
}

TEST(InspectorRequestGuard, TellsLoopbackHostsAndAllowedOrigins) {
  struct HostCase {
    const char* host;
    bool loopback;
  };
  const HostCase hosts[] = {
      {"127.0.0.1:9229", true}, {"127.0.0.1", true},        {"127.8.9.1:80", true},       {"localhost:1", true},
      {"LocalHost", true},      {"[::1]:9229", true},       {"[::1]", true},              {"::1", false},
      {"", false},              {"127.0.0.1:", false},      {"127.0.0.1:x", false},       {"[::1]x", false},
      {"10.0.0.1:9229", false}, {"example.com", false},     {"localhost.example", false}, {"127.0.0.1.nip.io", false},
      {"[]:1", false},          {"127.0.0.1:123456", false},
  };
  for (const auto& c : hosts) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;

  struct OriginCase {
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const OriginCase origins[] = {
      {std::nullopt, true},
      {"devtools://devtools", true},
      {"korvel-devtools://localhost", true},
      {"http://127.0.0.1:8080", true},
      {"https://localhost", true},
      {"http://[::1]:1", true},
      {"devtools://devtools.evil", false},
      {"korvel-devtools://localhost.evil", false},
      {"devtools://localhost", false},
      {"http://evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"file://", false},
      {"null", false},
      {"", false},
      {"http://user@127.0.0.1", false},
  };
  for (const auto& c : origins) EXPECT_EQ(is_allowed_origin(c.origin), c.allowed) << c.origin.value_or("(none)");
}

TEST_F(ScriptInspectorTest, AnAddressInUseIsAnErrorNamingIt) {
  auto taken = ScriptInspector::start(*runtime_, {at_, "korvel", "file:///test/main.js"});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "failed to start script inspector server at " + host_);
  ASSERT_NE(taken.error().cause(), nullptr);
}

}  // namespace
}  // namespace korvel::script::inspector
