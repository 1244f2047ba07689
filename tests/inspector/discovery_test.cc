// Target discovery as the program meets endpoints: responses taken apart,
// the first target's address, the frontend URL, the failure report, and
// attempts against loopback servers that start late, never answer, or split
// their answer.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "inspector/discovery.h"
#include "inspector/loopback_listener.h"

namespace korvel_inspector {
namespace {

using test::Listener;
using test::read_request;
using test::send_text;

using namespace std::chrono_literals;

TEST(InspectorDiscovery, ResponsesAreSplitAndTheirStatusChecked) {
  struct Case {
    std::string response;
    std::string body_or_error;
    bool ok;
  };
  // The code must be the entire second word of the status line: `2000` fails, and so does `200
  // OK`, whose second word is `OK`. The head ends at a blank line made of CR LF pairs, so an
  // answer with bare line feeds is malformed even though its status is 200.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n[1]", "[1]", true},
      {"HTTP/1.0 200\r\n\r\nx", "x", true},  // no reason phrase
      {"HTTP/1.1 200 OK\r\n\r\n", "", true},
      // The code is what counts, not a "200" elsewhere in the line.
      {"HTTP/1.1 302 Found 200\r\n\r\nx", "inspector returned non-200: HTTP/1.1 302 Found 200", false},
      {"HTTP/1.0 302 Found-200\r\n\r\nx", "inspector returned non-200: HTTP/1.0 302 Found-200", false},
      {"HTTP/1.1 2000 OK\r\n\r\nx", "inspector returned non-200: HTTP/1.1 2000 OK", false},
      {"200 OK\r\n\r\nx", "inspector returned non-200: 200 OK", false},
      {"HTTP/1.1 404 Not Found\r\nX: 200\r\n\r\n[]", "inspector returned non-200: HTTP/1.1 404 Not Found", false},
      {"HTTP/1.1 200 OK\n\n[]", "malformed HTTP response from inspector", false},
      {"", "malformed HTTP response from inspector", false},
  };
  for (const Case& c : cases) {
    auto body = response_body(c.response);
    // This has to stop the test on a mismatch, because the next line picks between the value and
    // the error by `c.ok`, not by what came back.
    ASSERT_EQ(body.has_value(), c.ok) << c.response;
    EXPECT_EQ(c.ok ? *body : body.error().messages.front(), c.body_or_error) << c.response;
  }
}

TEST(InspectorDiscovery, TheTargetIsTheFirstElementsWebSocketAddress) {
  struct Case {
    std::string body;
    std::string target;  // empty: no usable target
  };
  const Case cases[] = {
      {R"([{"webSocketDebuggerUrl":"ws://127.0.0.1:9229/abc"}])", "127.0.0.1:9229/abc"},
      {R"( [{"webSocketDebuggerUrl":"wss://h:1/x"},{}] )", "h:1/x"},
      {R"([{"webSocketDebuggerUrl":"http://h/x"}])", "http://h/x"},
      {"[]", ""},
      {R"([{}, {"webSocketDebuggerUrl":"ws://h/x"}])", ""},
      {R"([{"webSocketDebuggerUrl":7}])", ""},
      {R"({"webSocketDebuggerUrl":"ws://h/x"})", ""},
      {R"(["ws://h/x"])", ""},
  };
  for (const Case& c : cases) {
    auto target = extract_target(c.body);
    ASSERT_EQ(target.has_value(), !c.target.empty()) << c.body;
    if (target) {
      EXPECT_EQ(*target, c.target);
    } else {
      EXPECT_EQ(target.error().messages, std::vector<std::string>{"no webSocketDebuggerUrl in inspector /json: " + c.body});
    }
  }
  // A parse failure carries a fixed message and one more below it. The second is only counted
  // here, so its wording may change without failing the test.
  auto broken = extract_target("[{");
  ASSERT_FALSE(broken);
  ASSERT_EQ(broken.error().messages.size(), 2u);
  EXPECT_EQ(broken.error().messages[0], "inspector /json was not valid JSON");
}

TEST(InspectorDiscovery, TheFrontendUrlIsTheEntryDocumentOrTheTemplate) {
  EXPECT_EQ(frontend_url("127.0.0.1:9/t", std::nullopt),
            "korvel-devtools://localhost/js_app.html?ws=127.0.0.1:9/t&experiments=true&v8only=true");
  // Each `{ws}` in the template is replaced, not just the first.
  EXPECT_EQ(frontend_url("h:1/t", std::string("x?a={ws}&b={ws}")), "x?a=h:1/t&b=h:1/t");
  // A template without the placeholder comes back unchanged, and the target is then nowhere in the
  // URL.
  EXPECT_EQ(frontend_url("h:1/t", std::string("plain")), "plain");
  // Only the exact text `{ws}` goes; the outer `{w` and `s}` stay as they are.
  EXPECT_EQ(frontend_url("h:1/t", std::string("{w{ws}s}")), "{wh:1/ts}");
}

TEST(InspectorDiscovery, TheReportNumbersTwoOrMoreCauses) {
  // The first message is the headline and the rest are its causes, from the outermost inwards. One
  // cause is indented by four spaces without a number. From two on they count from 0, and a
  // further line of a cause lines up under its text: four spaces plus the three of `1: ` put `d`
  // at column seven.
  EXPECT_EQ(report_text(Failure::of("usage")), "Error: usage\n");
  EXPECT_EQ(report_text(Failure{{"outer", "inner\nsecond"}}), "Error: outer\n\nCaused by:\n    inner\n    second\n");
  EXPECT_EQ(report_text(Failure{{"a", "b", "c\nd"}}), "Error: a\n\nCaused by:\n    0: b\n    1: c\n       d\n");
}

TEST(InspectorDiscovery, ALateServerIsFoundAndGetsTheExactRequestInPieces) {
  std::string seen;
  // Filled in after the Listener exists, since it quotes the port. The lambda holds it by
  // reference and runs only after `listen()`, so it sees the finished text.
  std::string reply;
  Listener server([&](int fd) {
    seen = read_request(fd);
    for (char c : reply) {  // a byte at a time: the reader must gather to the end
      send_text(fd, std::string_view(&c, 1));
    }
  });
  reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
          "[{\"webSocketDebuggerUrl\":\"ws://" + server.address() + "/tok\"}]";
  // Bound but not listening: connections are refused until it starts.
  std::thread late([&] {
    // Until then each attempt is refused, so a target can only be found if refused connections are
    // tried again.
    std::this_thread::sleep_for(600ms);
    server.listen();
  });
  // Taken after the thread was created, so part of its 600 ms may already be gone; the check below
  // asks for 550 ms for that reason.
  const auto start = std::chrono::steady_clock::now();
  auto target = discover_target(server.address());
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  late.join();
  ASSERT_TRUE(target) << report_text(target.error());
  EXPECT_EQ(*target, server.address() + "/tok");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 550ms);
  EXPECT_EQ(seen, discovery_request(server.address()));
  // Spelled out besides the comparison with discovery_request, so that a change to that function
  // shows up here. HTTP/1.0 with `Connection: close` makes the closing of the connection the end
  // of the body, which is why the reply above gets by without a Content-Length.
  EXPECT_EQ(seen, "GET /json HTTP/1.0\r\nHost: " + server.address() +
                      "\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
}

TEST(InspectorDiscovery, ASilentServerTimesOutEachAttemptUntilTheDeadline) {
  int attempts = 0;
  Listener server([&](int fd) {
    ++attempts;
    (void)read_request(fd);
    std::this_thread::sleep_for(500ms);  // longer than the read timeout below
  });
  server.listen();
  const DiscoveryTiming timing{.deadline = 500ms, .pause = 50ms, .read_timeout = 300ms};
  auto target = discover_target(server.address(), timing);
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().messages.front(), "failed to read inspector targets from http://" + server.address() + "/json");
  EXPECT_EQ(target.error().messages.back(), "timed out reading from the inspector");
  // The first attempt times out near 300 ms, and after the 50 ms pause about 150 ms are left for
  // another. The listener serves one connection at a time and still sleeps in the first, so a
  // second attempt may never be counted.
  EXPECT_GE(attempts, 1);
}

// Past the deadline the report is what the endpoint kept answering, not the
// time-out of an attempt begun with no time left.
TEST(InspectorDiscovery, AfterTheDeadlineTheLastAnswerIsSaid) {
  struct Case {
    const char* answer;
    const char* said;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\nno", "inspector returned non-200: HTTP/1.1 404 Not Found"},
      {"HTTP/1.1 200 OK\n\n[]", "malformed HTTP response from inspector"},
  };
  for (const Case& c : cases) {
    // Atomic because the listener's thread is still running when the test reads it.
    std::atomic<int> attempts = 0;
    Listener server([&](int fd) {
      ++attempts;
      (void)read_request(fd);
      send_text(fd, c.answer);
    });
    server.listen();
    // These answers arrive at once, so with 30 ms pauses there is room for about a dozen attempts
    // in 400 ms; the check for two leaves a wide margin on a slow machine.
    auto target = discover_target(server.address(), {.deadline = 400ms, .pause = 30ms, .read_timeout = 300ms});
    ASSERT_FALSE(target) << c.answer;
    EXPECT_EQ(target.error().messages.front(), "failed to read inspector targets from http://" + server.address() + "/json");
    EXPECT_EQ(target.error().messages.back(), c.said) << report_text(target.error());
    EXPECT_GE(attempts.load(), 2) << "answers like these are tried again until the deadline";
  }
}

TEST(InspectorDiscovery, NobodyListeningEndsInTheConnectChainAndABadJsonIsNotRetried) {
  std::string address;
  {
    // Never listens: it is there to obtain a port from the system, and its destructor gives the
    // port back, so connecting to the address is refused.
    Listener closed([](int) {});
    address = closed.address();
  }
  auto refused = discover_target(address, {.deadline = 200ms, .pause = 50ms, .read_timeout = 300ms});
  ASSERT_FALSE(refused);
  // The chain runs from the outside in: the failed read of the targets, the connect to this
  // address, then the system's own text.
  ASSERT_EQ(refused.error().messages.size(), 3u);
  EXPECT_EQ(refused.error().messages[1], "connect to inspector at " + address);
  EXPECT_EQ(refused.error().messages[2], "Connection refused");

  int attempts = 0;
  Listener server([&](int fd) {
    ++attempts;
    (void)read_request(fd);
    send_text(fd, "HTTP/1.1 200 OK\r\n\r\n[]");
  });
  server.listen();
  // Runs with the default timing. A complete 200 answer with an empty list is final, so the single
  // attempt counted below shows that it was not asked again.
  auto empty = discover_target(server.address());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().messages.back(), "no webSocketDebuggerUrl in inspector /json: []");
  EXPECT_EQ(attempts, 1);
}

// An endpoint that takes the connection and closes it without a word does
// so again: reported at once, not after the whole deadline.
TEST(InspectorDiscovery, AnEndpointThatClosesWithoutAnsweringIsNotWaitedFor) {
  int attempts = 0;
  // Returning from this function makes the Listener close the connection. The request is read
  // first because closing a socket with unread data can reach the client as a reset instead of a
  // plain end of stream.
  Listener server([&](int fd) {
    ++attempts;
    (void)read_request(fd);
  });
  server.listen();
  const auto start = std::chrono::steady_clock::now();
  auto target = discover_target(server.address(), {.deadline = 3000ms, .pause = 50ms, .read_timeout = 1000ms});
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().messages.back(), "the inspector closed the connection without answering");
  EXPECT_EQ(attempts, 1);
  // Well below the 3000 ms deadline, so waiting that out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(InspectorDiscovery, ResponsesThatAreNotUtf8FailTheAttempt) {
  Listener server([&](int fd) {
    (void)read_request(fd);
    // C0 AF is an overlong form of `/`, which UTF-8 forbids. The brackets and quotes around it are
    // sound JSON, so the encoding is the only thing that can fail.
    send_text(fd, "HTTP/1.1 200 OK\r\n\r\n[\"\xC0\xAF\"]");
  });
  server.listen();
  // A single attempt without the retry loop, so the cause comes back directly.
  auto target = fetch_targets_once(server.address(), {});
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().messages.back(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace korvel_inspector
