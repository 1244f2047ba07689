// fetch() against a local HTTP server: answers, failures, permission
// refusals, aborts, and completion through the runtime's wake path.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Each connection on a thread of its own, one request per connection, so a
// stalled answer holds up nothing else.
class LocalHttpServer {
 public:
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
  // acceptor listens from here on, and a client may connect before the thread has reached accept.
  LocalHttpServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    // Started in the body, not in the initialiser list, because run() uses the mutex and the
    // vectors, which are declared after thread_.
    thread_ = std::thread([this] { run(); });
  }
  ~LocalHttpServer() {
    // Set before the poke below: run() blocks in accept and looks at the flag only once accept
    // returns, so the throwaway connection is what lets it end.
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& socket : stalled_) socket->shutdown(tcp::socket::shutdown_both, ec);
    for (auto& connection : connections_) connection.join();
  }
  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Counts requests that were read in full, not connections, so a bare connect such as the
  // destructor's poke leaves it unchanged.
  int requests() const { return requests_.load(); }
  // Waits until `count` requests for /stall have arrived, or their clients
  // have gone away.
  bool wait_for_stalls(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return stalled_.size() >= count; });
  }
  // Counts all stalls that have ended since the server started, and wait_for_stalls likewise
  // counts all that ever arrived. A test making its second stall therefore waits for 2, not 1. The
  // answer is false if the limit passes first.
  bool wait_for_stalls_closed(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return stalls_closed_ >= count; });
  }

 private:
  void run() {
    for (;;) {
      // A fresh socket for each turn; the lambda below copies the pointer, so the socket lives on
      // in its thread when this turn ends.
      auto socket = std::make_shared<tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      // Tested before ec, so that the accept which ends the loop is never handed to a connection
      // thread.
      if (stopping_) return;
      if (ec) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, socket] { serve(socket); });
    }
  }

  void serve(const std::shared_ptr<tcp::socket>& socket) {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    boost::system::error_code ec;
    http::read(*socket, buffer, request, ec);
    // A connection that closes or sends no valid request gets no answer and is not counted.
    if (ec) return;
    ++requests_;
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "text/plain");
    const std::string target(request.target());
    if (target == "/hello") {
      response.set("x-test", "yes");
      response.set("set-cookie", "a=1");
      // insert adds a second field of the same name, where set would replace the first. The client
      // must see both cookies apart, as a=1;b=2.
      response.insert("set-cookie", "b=2");
      response.body() = "hello from the server";
    } else if (target == "/echo") {
      response.body() = std::string(request.method_string()) + " " + std::string(request[http::field::content_type]) +
                        " " + std::string(request["x-player"]) + " " + request.body();
    } else if (target == "/json") {
      response.set(http::field::content_type, "application/json");
      response.body() = R"({"room": "Temple", "exits": ["north", "down"]})";
    } else if (target == "/bytes") {
      response.set(http::field::content_type, "application/octet-stream");
      // The length is given because the text starts with a zero byte; without it the string would
      // end there and be empty.
      response.body() = std::string("\x00\x01\xff\x7f", 4);
    } else if (target == "/moved") {
      response.result(http::status::found);
      // A relative location, which the client has to resolve against the URL it asked for.
      response.set(http::field::location, "/hello");
    } else if (target == "/away") {
      response.result(http::status::found);
      response.set(http::field::location, "http://localhost:" + std::to_string(port_) + "/hello");
    } else if (target == "/truncated") {
      // Promises 100 bytes, sends 12, and goes away.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\nthe start of";
      // Written as raw bytes because prepare_payload would set a Content-Length that matches the
      // body, and the mismatch is the point here.
      asio::write(*socket, asio::buffer(head), ec);
      socket->close(ec);
      return;
    } else if (target == "/stall") {
      {
        // The lock ends with this block, before the read that may block for long. Held any longer,
        // it would stop run() from starting new connections and the waiting test from seeing the
        // change.
        std::lock_guard lock(mutex_);
        stalled_.push_back(socket);
      }
      changed_.notify_all();
      // Never answers; returns when the client hangs up.
      char byte;
      socket->read_some(asio::buffer(&byte, 1), ec);
      {
        std::lock_guard lock(mutex_);
        ++stalls_closed_;
      }
      changed_.notify_all();
      return;
    } else {
      response.result(http::status::not_found);
      response.body() = "nope";
    }
    // Sets Content-Length from the body, so it has to come after the last change to the body.
    response.prepare_payload();
    http::write(*socket, response, ec);
    socket->shutdown(tcp::socket::shutdown_both, ec);
  }

  // Declared first, so destroyed last: the acceptor and the sockets kept in stalled_ are built on
  // it.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
  // Guards connections_, stalled_ and stalls_closed_. The flag and the request counter are atomic
  // because they are read without it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> connections_;
  std::vector<std::shared_ptr<tcp::socket>> stalled_;
  int stalls_closed_ = 0;
};

// A loopback port with nothing listening on it.
std::uint16_t closed_port() {
  asio::io_context io;
  // The system picks an unused port, and the acceptor closes when the function returns, so a later
  // connect to that number is refused.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

class FetchTest : public testing::RuntimeTest {
 protected:
  // Runs `body` as an async function and waits for what it returns.
  static std::string run_async(ScriptRuntime& runtime, const std::string& body) {
    // The eval only starts the function. Either outcome ends up in result as text, a rejection as
    // "threw Name: message", so one string comparison covers both. Resetting result first keeps an
    // earlier call's answer from passing for this one, and a promise that never settles reads as
    // "undefined". The body is pasted into a function, so it must use return to give a value.
    eval(runtime, "globalThis.result = undefined; (async () => {" + body +
                      "})().then((v) => { result = String(v); }, "
                      "(e) => { result = 'threw ' + e.name + ': ' + e.message; }); 'started'");
    auto state = drain(runtime, std::chrono::seconds(10));
    // A failure of the loop itself comes back as text too, so it shows up in the caller's failed
    // comparison.
    if (!state) return "loop failed: " + format_script_error(state.error());
    return eval(runtime, "String(result)");
  }
};

TEST_F(FetchTest, AnswersOfALocalServer) {
  LocalHttpServer server;
  auto rt = make_runtime();
  const std::string base = server.base();
  struct Row {
    std::string body;
    std::string expected;
  };
  // The three /moved rows cover the redirect modes: by default the 302 is followed and the final
  // URL reported, manual hands the 302 to the script, and error rejects. In the /echo row the
  // method is sent in capitals, and a string body without a content type gets the plain text one.
  const Row rows[] = {
      {"const r = await fetch('" + base + "/hello');"
       "return [r.status, r.ok, r.statusText, r.headers.get('X-Test'), r.headers.getSetCookie().join(';'), r.url,"
       " r.redirected, await r.text()].join('|');",
       "200|true|OK|yes|a=1;b=2|" + base + "/hello|false|hello from the server"},
      {"const r = await fetch('" + base + "/echo', { method: 'post', body: 'line one', headers: { 'X-Player': 'Ada' } });"
       "return await r.text();",
       "POST text/plain;charset=UTF-8 Ada line one"},
      {"const r = await fetch(new Request('" + base + "/json'));"
       "const j = await r.json(); return [j.room, j.exits.length, r.bodyUsed, r.headers.get('content-type')].join(':');",
       "Temple:2:true:application/json"},
      {"const r = await fetch('" + base + "/bytes'); return [...new Uint8Array(await r.arrayBuffer())].join(',');",
       "0,1,255,127"},
      {"const r = await fetch('" + base + "/moved'); return [r.status, r.redirected, r.url].join('|');",
       "200|true|" + base + "/hello"},
      {"const r = await fetch('" + base + "/moved', { redirect: 'manual' });"
       "return [r.status, r.headers.get('location')].join('|');",
       "302|/hello"},
      {"await fetch('" + base + "/moved', { redirect: 'error' }); return 'no';",
       "threw TypeError: fetch: " + base + "/moved redirected, and the request's redirect mode is \"error\""},
      {"const r = await fetch('" + base + "/missing'); return r.status + ' ' + r.ok + ' ' + await r.text();",
       "404 false nope"},
      {"const r = await fetch('" + base + "/hello'); await r.text(); await r.text(); return 'no';",
       "threw TypeError: Body is unusable: it was already read"},
      {"await fetch('ftp://example.org/x'); return 'no';",
       "threw TypeError: fetch: unsupported URL ftp://example.org/x: only http: and https: are fetched"},
  };
  // The rows share one runtime and one server, so none may depend on globals that another leaves
  // behind.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(run_async(*rt, row.body), row.expected);
  }
}

TEST_F(FetchTest, RequestResponseAndHeadersBehaveAsScriptsExpect) {
  auto rt = make_runtime();
  struct Row {
    std::string_view code;
    std::string_view expected;
  };
  // Needs no server, as only the objects are exercised. Header names ignore case and are listed in
  // lower case and sorted; values of one name are joined, so A: 1 and a: 3 read as "1, 3", while
  // set-cookie values stay apart. The rows with a block or a try answer with its completion value,
  // and the block keeps its const h from clashing with another row's.
  const Row rows[] = {
      {"new Headers([['A', '1'], ['b', '2'], ['a', '3']]).get('a')", "1, 3"},
      {"[...new Headers({ 'X-B': '1', 'x-a': '2' })].join(';')", "x-a,2;x-b,1"},
      {"{ const h = new Headers(); h.append('set-cookie', 'a'); h.append('set-cookie', 'b'); [...h].join(';') }",
       "set-cookie,a;set-cookie,b"},
      {"{ const h = new Headers({ a: '1' }); h.set('A', '2'); h.get('a') + ' ' + h.has('A') }", "2 true"},
      {"try { new Headers({ 'bad name': 'x' }); 'no' } catch (e) { e.name + ': ' + e.message }",
       "TypeError: Invalid header name: 'bad name'"},
      {"try { new Headers({ a: 'x\\r\\nInjected: 1' }); 'no' } catch (e) { e.name }", "TypeError"},
      {"new Request('http://x.test/a', { method: 'post', body: 'hi' }).headers.get('content-type')",
       "text/plain;charset=UTF-8"},
      {"try { new Request('http://x.test/', { body: 'x' }); 'no' } catch (e) { e.name + ': ' + e.message }",
       "TypeError: Request with GET/HEAD method cannot have body."},
      {"try { new Request('not a url'); 'no' } catch (e) { e.name }", "TypeError"},
      {"try { new Request('http://x.test/', { redirect: 'sometimes' }); 'no' } catch (e) { e.message }",
       "Invalid redirect mode: 'sometimes'"},
      {"new Request(new Request('http://x.test/a', { method: 'PUT' })).method", "PUT"},
      {"Response.json({ a: 1 }).headers.get('content-type')", "application/json"},
      {"Response.redirect('http://x.test/b').headers.get('location') + ' ' + Response.redirect('http://x.test/b').status",
       "http://x.test/b 302"},
      {"Response.error().type + ' ' + Response.error().status", "error 0"},
      {"try { new Response('x', { status: 100 }); 'no' } catch (e) { e.name }", "RangeError"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(eval(*rt, std::string(row.code)), row.expected);
  }
  // The clone is taken before x is read, since a used body cannot be cloned. The bytes 104 and 105
  // are "hi", and form encoding turns the space in "1 2" into a plus.
  EXPECT_EQ(run_async(*rt, "const x = new Response('body'); const y = x.clone();"
                           "const q = new Request('http://x.test/', { method: 'POST', body: new Uint8Array([104, 105]) });"
                           "return [await x.text(), await y.text(), x.bodyUsed, await q.text(),"
                           " await new Response(new URLSearchParams({ a: '1 2' })).text()].join('|');"),
            "body|body|true|hi|a=1+2");
}

TEST_F(FetchTest, NetworkFailuresRejectWithATypeError) {
  LocalHttpServer server;
  auto rt = make_runtime();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  const std::string outcome = run_async(*rt, "await fetch('" + refused + "'); return 'no';");
  EXPECT_EQ(outcome, "threw TypeError: fetch: " + refused + " failed: Couldn't connect to server: Connection refused");

  // The server resets the connection in the middle of the body.
  const std::string truncated = run_async(*rt, "const r = await fetch('" + server.base() + "/truncated'); return await r.text();");
  // Only the front is compared. It is the same whether the fetch or the reading of its body
  // rejects, as both are awaited inside the function.
  EXPECT_TRUE(truncated.starts_with("threw TypeError: fetch: " + server.base() + "/truncated failed: ")) << truncated;
  // The runtime goes on.
  EXPECT_EQ(run_async(*rt, "return (await fetch('" + server.base() + "/hello')).status;"), "200");
}

TEST_F(FetchTest, SandboxRefusesHostsItWasNotGrantedAlsoAfterARedirect) {
  LocalHttpServer server;
  const std::string port = std::to_string(server.port());
  const std::string base = server.base();

  ScriptRuntimeOptions none;
  none.permissions = PermissionContainer::from_options({});
  auto ungranted = make_runtime(std::move(none));
  EXPECT_EQ(run_async(*ungranted, "try { await fetch('" + base + "/hello'); return 'no'; } catch (e) {"
                                  " return e.name + '|' + (e instanceof Deno.errors.PermissionDenied) + '|' + e.message; }"),
            "PermissionDenied|true|Requires net access to \"127.0.0.1:" + port + "\"");
  // The error alone would not show when the check happened; the server's count proves that it came
  // before any request was sent.
  EXPECT_EQ(server.requests(), 0) << "a refused request never leaves the machine";

  PermissionOptions grants;
  // The grant covers this host and this port together, written just as the URL below writes them.
  grants.allow_net = std::vector<std::string>{"127.0.0.1:" + port};
  ScriptRuntimeOptions options;
  options.permissions = PermissionContainer::from_options(grants);
  auto rt = make_runtime(std::move(options));
  EXPECT_EQ(run_async(*rt, "return (await (await fetch('" + base + "/hello')).text());"), "hello from the server");
  const int before = server.requests();
  // The server's port is the granted one and only the host name differs, so this shows that the
  // name as written is checked, not the address it stands for.
  EXPECT_EQ(run_async(*rt, "try { await fetch('http://localhost:" + port + "/hello'); return 'no'; } catch (e) {"
                           " return e.name + '|' + e.message; }"),
            "PermissionDenied|Requires net access to \"localhost:" + port + "\"");
  EXPECT_EQ(server.requests(), before);
  // The server may send the request on to a host the sandbox was not granted.
  EXPECT_EQ(run_async(*rt, "try { await fetch('" + base + "/away'); return 'no'; } catch (e) { return e.name + '|' + e.message; }"),
            "PermissionDenied|Requires net access to \"localhost:" + port + "\"");
}

TEST_F(FetchTest, CompletesThroughTheWakeHandlerOnTheRuntimeThread) {
  LocalHttpServer server;
  auto rt = make_runtime();
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  // The handler may be called on a thread other than the test's, so it changes the count under the
  // mutex. It runs no script and only reports that a poll is due.
  rt->set_wake_handler([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  });
  eval(*rt, "globalThis.got = 'none'; fetch('" + server.base() + "/hello').then((r) => r.text()).then((t) => { got = t; }); 'x'");
  // Nothing but the request is pending: the loop has no timer to wake it.
  EXPECT_FALSE(rt->next_timer_deadline());
  {
    std::unique_lock lock(mutex);
    // The count is tested rather than the bare notification, so a wake that came before this wait
    // began is not lost.
    ASSERT_TRUE(woken.wait_for(lock, 10s, [&] { return wakes > 0; }));
  }
  // The wake has happened, yet running a script does not deliver the answer: that is left to
  // poll_event_loop.
  EXPECT_EQ(eval(*rt, "got"), "none") << "settled only when the runtime's thread polls";
  // This one poll has to settle the fetch, the reading of the text and both then callbacks, and
  // Idle shows that nothing is left pending.
  auto state = rt->poll_event_loop();
  ASSERT_TRUE(state) << format_script_error(state.error());
  EXPECT_EQ(*state, LoopState::Idle);
  EXPECT_EQ(eval(*rt, "got"), "hello from the server");
}

TEST_F(FetchTest, AbortAndDroppingTheRuntimeStopTheTransfer) {
  LocalHttpServer server;
  auto rt = make_runtime();
  eval(*rt, "globalThis.c = new AbortController(); globalThis.outcome = 'pending';"
            "fetch('" + server.base() + "/stall', { signal: c.signal })"
            ".then(() => { outcome = 'answered'; }, (e) => { outcome = e.name; }); 'x'");
  // Waiting until the server holds the request makes sure the abort meets a transfer under way,
  // not one still to be sent.
  ASSERT_TRUE(server.wait_for_stalls(1, 5s));
  eval(*rt, "c.abort(); 'x'");
  ASSERT_TRUE(drain(*rt, 5s));
  EXPECT_EQ(eval(*rt, "outcome"), "AbortError");
  // The rejection alone could come while the transfer goes on unseen; the server's side shows that
  // the connection really ended.
  EXPECT_TRUE(server.wait_for_stalls_closed(1, 5s)) << "the aborted request's connection was closed";

  eval(*rt, "fetch('" + server.base() + "/stall'); 'x'");
  // The aborted stall stays in the server's list, so the second one brings the count to 2.
  ASSERT_TRUE(server.wait_for_stalls(2, 5s));
  const auto start = std::chrono::steady_clock::now();
  rt.reset();
  // The server never answers /stall, so a runtime that waited for its transfer would not end
  // within this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(server.wait_for_stalls_closed(2, 5s));
}

}  // namespace
}  // namespace korvel::script::js_runtime
