/*
 * Drives HttpClient over real connections to a route server that plays scripted replies, among
 * them stalls, wrong lengths and hang-ups. Most tests share a fixture with one server and one
 * client: they register a route, send through a blocking helper, then compare the answer with what
 * the server recorded. A request that gets no response head ends as an error, while a body that
 * stalls or breaks off after the head leaves a response with its body_error set. Tests about
 * cancelling start the send without waiting for it.
 */
#include "cloud/http/http_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <future>
#include <thread>
#include <atomic>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "cloud/run_awaitable.h"
#include "support/http_route_server.h"

namespace korvel::cloud::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRouteServer;
using test::RecordedRequest;

// The total of 400 ms is shorter than the 2 s for connecting and the 5 s for a stall, so it is the
// limit that ends a request to a silent server, and such tests finish quickly.
HttpLimits short_limits(std::size_t max_body = 1024) {
  return {.connect_timeout = 2s, .total_timeout = 400ms, .stall_timeout = 5s, .max_body_bytes = max_body};
}

// Leaves the method at its default, which the GET routes answer; tests of other methods change it
// on the returned request.
HttpRequest get(const HttpRouteServer& server, const std::string& path, HttpLimits limits = short_limits()) {
  HttpRequest r;
  r.url = server.base_url() + path;
  r.limits = limits;
  return r;
}

// Blocks the test's thread until the answer is in, so the client has to complete the request
// without help from this thread. Failures come back inside the Result.
Result<HttpResponse> send(HttpClient& client, HttpRequest request) {
  return client.async_send(std::move(request), asio::use_future).get();
}

// Each test gets a new server and client, so request and connection counts start from nothing. The
// server is declared first and is therefore destroyed last, after the client is gone.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpRouteServer server;
  HttpClient client{{{"x-korvel-client-version", "9.9.9"}}};
};

TEST_F(HttpClientTest, SendsItsDefaultHeadersAndReturnsStatusHeadersAndBody) {
  server.route("GET", "/hello", [](const RecordedRequest&) {
    return HttpReply::text(201, "hi there").with_header("X-Thing", "  padded value  ");
  });
  auto r = send(client, get(server, "/hello"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "hi there");
  // The lookup ignores case and the padding is stripped: "  padded value  " sent as X-Thing is
  // read as "padded value" under x-thing.
  EXPECT_EQ(r->header("x-thing"), "padded value");
  ASSERT_EQ(server.request_count(), 1U);
  EXPECT_EQ(server.requests()[0].header("x-korvel-client-version"), "9.9.9");
  // libcurl's own form content type and Expect are not sent.
  EXPECT_FALSE(server.requests()[0].header("expect"));
}

// The descriptors this process holds that a program it starts would keep.
std::set<int> open_across_exec() {
  std::set<int> out;
  std::error_code ec;
  // With the error code passed in, a directory that cannot be opened gives a loop without entries
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    // Descriptors 0 to 2 are the standard streams, which a started program is meant to inherit. A
    // negative answer means the descriptor is no longer open, so there is no flag to judge.
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) out.insert(fd);
  }
  return out;
}

// A program korvel starts (the debugger, a browser) holds none of the
// client's connections: every descriptor a client and its requests open,
// kept-alive connection included, closes on exec.
TEST(HttpClientDescriptors, NoneReachesAProgramKorvelStarts) {
  HttpRouteServer server;
  server.route("GET", "/hello", [](const RecordedRequest&) { return HttpReply::text(200, "hi"); });
  // Taken after the server is up and before the client exists, so the server's listening socket
  // counts as already there and whatever the client opens does not.
  const std::set<int> before = open_across_exec();
  HttpClient client{{}};
  ASSERT_TRUE(send(client, get(server, "/hello")));
  // The stand-in server's end of the connection is the test's, not korvel's.
  const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);
  std::set<std::string> server_ends;
  // The table has a heading, then one IPv4 socket per line with hexadecimal address:port pairs and
  // the inode as the tenth field. A socket's descriptor links to "socket:[inode]", which is how
  // the two are matched.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // The table's port is hexadecimal and the URL's is decimal: 8080 stands there as 1F90, and
    // both parse to the same number. Only the local side is compared, because on the client's end
    // of the connection the server's port is the remote one.
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == std::stoul(port)) {
      server_ends.insert("socket:[" + inode + "]");
    }
  }
  table.close();
  std::set<int> opened;
  // Sampled while the client is still alive, so a connection it keeps open for reuse is among the
  // descriptors.
  for (const int fd : open_across_exec()) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    if (!before.contains(fd) && !server_ends.contains(target)) opened.insert(fd);
  }
  // Records where each remaining descriptor points, so a failure shows a socket or file and not
  // just a number.
  std::string listing;
  for (const int fd : opened) {
    std::error_code ec;
    listing += std::to_string(fd) + " -> " +
               std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string() + "\n";
  }
  EXPECT_TRUE(opened.empty()) << listing;
}

TEST_F(HttpClientTest, BodiesPastTheLimitFailAsNetworkReadsInsteadOfFillingMemory) {
  // 1024 bytes is exactly the default limit of short_limits and 1025 is one past it, so the pair
  // shows that the limit itself is still allowed.
  server.route("GET", "/exact", [](const RecordedRequest&) { return HttpReply::text(200, std::string(1024, 'x')); });
  server.route("GET", "/big", [](const RecordedRequest&) { return HttpReply::text(200, std::string(1025, 'x')); });
  // A declared length past the limit is refused before the body comes.
  server.route("GET", "/declared", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::text(200, "short");
    reply.declared_length = 100 * 1024 * 1024;
    return reply;
  });
  // Without a declared length the limit holds as the body arrives.
  server.route("GET", "/undeclared", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::text(200, std::string(4096, 'y'));
    reply.omit_length = true;
    return reply;
  });

  auto exact = send(client, get(server, "/exact"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), 1024U);
  EXPECT_FALSE(exact->body_error);

  for (const char* path : {"/big", "/declared", "/undeclared"}) {
    auto r = send(client, get(server, path));
    // The limit may end the request as an error or as a response with a body_error, and either
    // will do; the text comes from whichever there is. A response without a body_error gives an
    // empty text, which fails the search.
    const std::string text = r ? r->body_error.value_or("") : r.error().message();
    EXPECT_NE(text.find("response body larger than the limit of 1024 bytes"), std::string::npos)
        << path << ": " << text;
    if (r) {
      // The part read so far must be dropped, or a caller could take a cut-off body for a whole
      // one.
      EXPECT_TRUE(r->body.empty()) << path;
    }
  }
  // The same 1025 bytes pass under a larger limit, so the refusal above came from the limit and
  // not from the route.
  auto mib = send(client, get(server, "/big", short_limits(kMiB)));
  ASSERT_TRUE(mib);
  EXPECT_FALSE(mib->body_error);
  HttpLimits tiny = short_limits(2 * kMiB);
  server.route("GET", "/huge", [](const RecordedRequest&) { return HttpReply::text(200, std::string(3 * kMiB, 'z')); });
  auto huge = send(client, get(server, "/huge", tiny));
  const std::string text = huge ? huge->body_error.value_or("") : huge.error().message();
  // The wording follows the size of the limit: 1024 was reported in bytes, this one in MiB.
  EXPECT_NE(text.find("larger than the limit of 2 MiB"), std::string::npos) << text;
}

TEST_F(HttpClientTest, AStalledServerEndsWithTheTimeOutNotAHang) {
  server.route("GET", "/no-head", [](const RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::BeforeHead;
    return reply;
  });
  server.route("GET", "/half-body", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::json(200, R"({"data":"abcdefgh"})");
    reply.stall = HttpReply::Stall::AfterHead;
    // Stops 5 bytes into a JSON body of 19, so the status is known but the body can never be
    // completed.
    reply.stall_after_bytes = 5;
    return reply;
  });

  // One clock covers both requests. Two totals of 400 ms come to 0.8 s, which leaves a slow
  // machine plenty of room below the 5 s checked at the end.
  const auto started = std::chrono::steady_clock::now();
  auto no_head = send(client, get(server, "/no-head"));
  ASSERT_FALSE(no_head);
  EXPECT_NE(no_head.error().message().find("timed out"), std::string::npos) << no_head.error().message();

  // The head came: the answer is there, its body is not.
  auto half = send(client, get(server, "/half-body"));
  ASSERT_TRUE(half) << half.error().message();
  EXPECT_EQ(half->status, 200);
  ASSERT_TRUE(half->body_error);
  EXPECT_NE(half->body_error->find("error reading response body"), std::string::npos) << *half->body_error;
  // The two readers treat a failed body differently: bytes() reports the failure and text() gives
  // an empty string. Neither hands out the few bytes that did arrive.
  EXPECT_FALSE(half->bytes());
  EXPECT_EQ(half->text(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(HttpClientTest, ASlowAnswerWithinTheLimitsArrivesWhole) {
  server.route("GET", "/slow", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::text(200, "0123456789");
    reply.delay = 50ms;
    // Ten bytes in pieces of 3 make four pieces (3, 3, 3 and 1), so with the delays the answer
    // takes roughly 0.15 s.
    reply.piece_bytes = 3;
    reply.piece_delay = 30ms;
    return reply;
  });
  // Only the total is named here; the other limits keep the defaults of HttpLimits.
  auto r = send(client, get(server, "/slow", {.total_timeout = 5s}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body, "0123456789");
}

TEST_F(HttpClientTest, ABodyCutShortIsABodyErrorAndAClosedPortASendError) {
  server.route("GET", "/cut", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::text(200, "abc");
    // Promises 10 bytes and sends 3. The head has arrived by the time the shortfall shows, so the
    // result is a response with a body_error and not an error.
    reply.declared_length = 10;
    return reply;
  });
  auto cut = send(client, get(server, "/cut"));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->body_error);

  // A server that is started and destroyed again leaves a port number on which nothing listens any
  // more, so the connection is refused.
  std::uint16_t closed_port = 0;
  {
    HttpRouteServer gone;
    closed_port = gone.port();
  }
  HttpRequest refused;
  refused.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  refused.limits = short_limits();
  auto r = send(client, refused);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("error sending request: ")) << r.error().message();
}

TEST_F(HttpClientTest, RequestsThatCannotBeBuiltFailUnsent) {
  struct Case {
    std::string url;
    Headers headers;
    // A part of the expected error; it may stand anywhere in the message.
    std::string message;
  };
  const std::string base = server.base_url();
  const std::vector<Case> cases = {
      // A line break would end the header and smuggle in headers of its own.
      {base + "/x", {{"authorization", "Bearer abc\r\nX-Injected: 1"}}, "a header holds a character"},
      {base + "/x", {{"authorization", "Bearer abc\ndef"}}, "a header holds a character"},
      {base + "/x", {{"bad name", "v"}}, "a header holds a character"},
      {"file:///etc/passwd", {}, "only http and https URLs are fetched"},
      {"ftp://127.0.0.1/x", {}, "only http and https URLs are fetched"},
      {"http://exa mple.com/", {}, "error building request: "},
      {" " + base + "/x", {}, "error building request: "},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.url = c.url;
    r.headers = c.headers;
    r.limits = short_limits();
    auto answer = send(client, r);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_NE(answer.error().message().find(c.message), std::string::npos) << answer.error().message();
    // The texts name neither the URL nor a header value.
    EXPECT_EQ(answer.error().message().find("abc"), std::string::npos);
    EXPECT_EQ(answer.error().message().find("passwd"), std::string::npos);
  }
  // Several cases point at the live server, so a count of zero shows they were refused before a
  // request went out.
  EXPECT_EQ(server.request_count(), 0U);
}

TEST_F(HttpClientTest, OneClientReusesItsConnectionAndAnotherClientHasItsOwn) {
  server.route("GET", "/a", [](const RecordedRequest&) { return HttpReply::text(200, "a"); });
  ASSERT_TRUE(send(client, get(server, "/a")));
  ASSERT_TRUE(send(client, get(server, "/a")));
  ASSERT_TRUE(send(client, get(server, "/a")));
  // The first request opens the connection and the next two take it up again.
  EXPECT_EQ(server.connections(), 1U);

  HttpClient other({});
  ASSERT_TRUE(send(other, get(server, "/a")));
  EXPECT_EQ(server.connections(), 2U);
  // Requests are kept in order and connections are numbered from 1, so index 2 is the shared
  // client's third request and index 3 the other client's only one.
  const auto requests = server.requests();
  EXPECT_EQ(requests[2].connection, 1U);
  EXPECT_EQ(requests[3].connection, 2U);
}

TEST_F(HttpClientTest, TheAwaitingOperationsCancellationEndsTheRequestAtOnce) {
  server.route("GET", "/stall", [](const RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::BeforeHead;
    return reply;
  });
  HttpLimits patient = short_limits();
  // Far longer than the 5 s checked below, so an early return cannot be the request's own
  // time-out.
  patient.total_timeout = 30s;
  using namespace asio::experimental::awaitable_operators;
  const auto started = std::chrono::steady_clock::now();
  // The coroutine reaches the test's variables through the lambda object, which must therefore
  // outlive it. It does: the temporary lasts until the end of this statement, and run_awaitable
  // blocks within it.
  auto outcome = test::run_awaitable([&]() -> asio::awaitable<std::variant<Result<HttpResponse>, std::monostate>> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    // The operator cancels the other side once one succeeds, then waits for it to wind down, so a
    // quick return shows that the send obeyed the cancellation. The variant's index names the
    // winner: 0 for the send, 1 for the timer.
    co_return co_await (client.async_send(get(server, "/stall", patient), asio::use_awaitable) ||
                        timer.async_wait(asio::use_awaitable));
  }());
  EXPECT_EQ(outcome.index(), 1U);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(server.request_count(), 1U);

  // The client goes on serving after a cancellation.
  server.route("GET", "/ok", [](const RecordedRequest&) { return HttpReply::text(200, "ok"); });
  auto after = send(client, get(server, "/ok"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "ok");
}

TEST_F(HttpClientTest, ShutdownCancelsRequestsInFlightAndRefusesLaterOnes) {
  server.route("GET", "/stall", [](const RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::BeforeHead;
    return reply;
  });
  HttpLimits patient = short_limits();
  patient.total_timeout = 30s;
  auto first = client.async_send(get(server, "/stall", patient), asio::use_future);
  auto second = client.async_send(get(server, "/stall", patient), asio::use_future);
  // Shutdown has to find both requests in flight. Without this wait it could come before they are
  // sent, and the count of 2 at the end would not hold.
  ASSERT_TRUE(server.wait_for_requests(2));

  const auto started = std::chrono::steady_clock::now();
  client.shutdown();
  for (auto* f : {&first, &second}) {
    // The bounded wait turns a request that is never completed into a failure; a bare get() would
    // hang the test.
    ASSERT_EQ(f->wait_for(5s), std::future_status::ready);
    auto r = f->get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("request cancelled")) << r.error().message();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  // Sent to the same stalling route with the short limits, yet it must report a cancellation and
  // not a time-out, and the server's count must stay at 2.
  auto later = send(client, get(server, "/stall"));
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().message().starts_with("request cancelled")) << later.error().message();
  EXPECT_EQ(server.request_count(), 2U);
}

TEST_F(HttpClientTest, ShuttingDownTheProcessesClientsReachesEveryOne) {
  server.route("GET", "/stall", [](const RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::BeforeHead;
    return reply;
  });
  HttpLimits patient = short_limits();
  patient.total_timeout = 30s;
  // Shares nothing with the fixture's client, so the single call below has to reach two
  // independent clients.
  HttpClient other({});
  auto a = client.async_send(get(server, "/stall", patient), asio::use_future);
  auto b = other.async_send(get(server, "/stall", patient), asio::use_future);
  ASSERT_TRUE(server.wait_for_requests(2));
  shutdown_all_clients();
  ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(a.get());
  EXPECT_FALSE(b.get());
}

TEST_F(HttpClientTest, MethodsAndBodiesGoOutAsGiven) {
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // The route echoes the method it saw, so the answer's body can be compared with the name of
    // the method sent.
    server.route(method, "/m", [](const RecordedRequest& r) { return HttpReply::text(200, r.method); });
  }
  struct Case {
    Method method;
    std::optional<std::string> body;
    std::string content_length;  // "" for none
  };
  // The lengths are those of the bodies: {"a":1} is 7 bytes and {"yanked":true} is 15. A POST
  // without a body still states a length of 0, while GET and DELETE state none.
  const std::vector<Case> cases = {
      {Method::Get, std::nullopt, ""},
      {Method::Post, std::string(R"({"a":1})"), "7"},
      {Method::Post, std::nullopt, "0"},
      {Method::Put, std::string("[]"), "2"},
      {Method::Patch, std::string(R"({"yanked":true})"), "15"},
      {Method::Delete, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    HttpRequest r = get(server, "/m");
    r.method = c.method;
    r.body = c.body;
    // Set only when there is a body, so the last check also shows that the client adds no content
    // type of its own to a request without one.
    if (c.body) r.headers.emplace_back("content-type", "application/json");
    auto answer = send(client, r);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->body, method_name(c.method));
    const RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.body, c.body.value_or(""));
    EXPECT_EQ(seen.header("content-length").value_or(""), c.content_length) << method_name(c.method);
    // A body without its own content type is not sent as a form.
    EXPECT_EQ(seen.header("content-type").value_or(""), c.body ? "application/json" : "") << method_name(c.method);
  }
}

// The service read the request, did its work and closed the connection
// before answering. A reused connection that dies without an answer is one
// libcurl sends the request again on: a request that changes something
// must reach the service once, and its error must say the work may be done.
TEST_F(HttpClientTest, ARequestThatChangesSomethingIsSentOnceWhenItsAnswerIsLost) {
  server.route("GET", "/warm", [](const RecordedRequest&) { return HttpReply::text(200, "warm"); });
  for (const Method method : {Method::Post, Method::Put, Method::Patch, Method::Delete}) {
    const std::string name(method_name(method));
    server.route(name, "/act", [](const RecordedRequest&) {
      HttpReply reply;
      reply.stall = HttpReply::Stall::HangUp;
      return reply;
    });
    for (const bool reused : {true, false}) {
      HttpClient fresh({});
      HttpClient& sender = reused ? client : fresh;
      if (reused) {
        // The previous method's pass ended with a hang-up, so the shared client needs a new
        // kept-alive connection before each reused case.
        ASSERT_TRUE(send(sender, get(server, "/warm")));
      }
      // Counting starts here, which leaves out the warm-up and the requests of earlier passes.
      const std::size_t before = server.requests().size();
      HttpRequest r = get(server, "/act");
      r.method = method;
      if (method != Method::Delete) r.body = "{}";
      auto answer = send(sender, r);
      ASSERT_FALSE(answer) << name;
      EXPECT_NE(answer.error().message().find(kAnswerLost), std::string::npos)
          << name << ": " << answer.error().message();
      std::this_thread::sleep_for(100ms);  // room for a second send to arrive
      std::size_t sends = 0;
      const auto requests = server.requests();
      // The comparison adds 1 for a request to /act and 0 for others, so a repeated send would
      // make the sum 2.
      for (std::size_t i = before; i < requests.size(); ++i) sends += requests[i].path == "/act";
      EXPECT_EQ(sends, 1U) << name << (reused ? " on a reused connection" : " on a fresh connection");
    }
  }
}

TEST_F(HttpClientTest, AReadMayBeSentAgainOnAFreshConnectionAndANeverSentChangeSaysNothingWasDone) {
  server.route("GET", "/warm", [](const RecordedRequest&) { return HttpReply::text(200, "warm"); });
  std::atomic<int> seen{0};
  server.route("GET", "/read", [&](const RecordedRequest&) {
    HttpReply reply = HttpReply::text(200, "read");
    // fetch_add returns the count before adding: 0 for the first arrival, which is hung up on, and
    // 1 for the second, which gets the answer. The counter is atomic because the handler runs
    // while the test's own thread is blocked in send.
    if (seen.fetch_add(1) == 0) reply.stall = HttpReply::Stall::HangUp;
    return reply;
  });
  // Leaves a kept-alive connection behind, so that /read goes out on a reused one; that is the
  // case in which libcurl repeats a request.
  ASSERT_TRUE(send(client, get(server, "/warm")));
  auto read = send(client, get(server, "/read"));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->body, "read");
  EXPECT_EQ(seen.load(), 2);

  // Nothing listens: the request never left, so nothing may have been done.
  HttpRequest unsent;
  unsent.method = Method::Post;
  unsent.url = "http://127.0.0.1:1/act";
  unsent.limits = short_limits();
  auto refused = send(client, unsent);
  ASSERT_FALSE(refused);
  // The marker must be absent, so that a caller can tell a change that never left from one whose
  // outcome is unknown.
  EXPECT_EQ(refused.error().message().find(kAnswerLost), std::string::npos) << refused.error().message();
}

}  // namespace
}  // namespace korvel::cloud::http
