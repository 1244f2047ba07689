// What an endpoint answers is not trusted: an endless or trickled answer
// ends by the deadline with bounded memory, a target elsewhere than the
// address's own loopback host and port is refused, the target is encoded
// into the frontend URL, and what is quoted in a report stays short.

#include <thread>

#include <gtest/gtest.h>

#include "inspector/command_line.h"
#include "inspector/discovery.h"
#include "inspector/loopback_listener.h"

namespace korvel_inspector {
namespace {

using namespace std::chrono_literals;
using test::Listener;
using test::read_request;
using test::send_text;

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// It has no Content-Length, so an answer begun with it ends only when the connection closes.
constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

TEST(InspectorHostileEndpoint, EndlessAndTrickledAnswersEndByTheDeadline) {
  struct Case {
    const char* what;
    std::function<void(int)> serve;
    std::string last_cause;
  };
  const Case cases[] = {
      {"an endless answer",
       [](int fd) {
         (void)read_request(fd);
         // Sixteen chunks of 65536 bytes make 1048576, the limit named in the expected message, so
         // it is passed long before the deadline.
         const std::string chunk(64 << 10, ' ');
         if (!send_text(fd, kHead)) return;
         // Ends when sending fails, which happens once the client has closed its side. Without
         // that the Listener's destructor would wait forever for its thread.
         while (send_text(fd, chunk)) {
         }
       },
       "inspector /json answer is longer than 1048576 bytes"},
      {"an answer a byte at a time, each within the read timeout",
       [](int fd) {
         (void)read_request(fd);
         while (send_text(fd, " ")) std::this_thread::sleep_for(20ms);
       },
       "timed out reading from the inspector"},
  };
  for (const auto& c : cases) {
    Listener server(c.serve);
    server.listen();
    const auto start = std::chrono::steady_clock::now();
    // The trickled bytes come every 20 ms, far inside the 300 ms read timeout, so only the overall
    // deadline of 700 ms can end that attempt.
    auto target = discover_target(server.address(), {.deadline = 700ms, .pause = 50ms, .read_timeout = 300ms});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(target) << c.what;
    EXPECT_EQ(target.error().messages.back(), c.last_cause) << c.what;
    // The deadline of 700 ms plus room for a slow machine.
    EXPECT_LT(took, 1500ms) << c.what;
  }
}

TEST(InspectorHostileEndpoint, OnlyAWebSocketOnTheAddressesOwnHostAndPortIsTaken) {
  struct Case {
    const char* address;
    const char* target;
    bool taken;
  };
  // The target is given without its scheme, as extract_target returns it. In the row with `@`, the
  // part before it is user information and the real host is `evil.example`, so comparing only the
  // beginning of the text would accept it. `localhost` may be answered by either loopback family,
  // but a literal address only by itself.
  const Case cases[] = {
      {"127.0.0.1:9229", "127.0.0.1:9229/abc", true},
      {"localhost:9229", "127.0.0.1:9229/abc", true},  // the name is answered with what it resolved to
      {"localhost:9229", "[::1]:9229/abc", true},
      {"[::1]:9229", "[::1]:9229/abc", true},
      {"127.0.0.1:9229", "LOCALHOST:9229/abc", false},
      {"127.0.0.1:9229", "10.0.0.1:9229/abc", false},
      {"127.0.0.1:9229", "127.0.0.2:9229/abc", false},  // another loopback listener, maybe another user's
      {"127.0.0.1:9229", "127.0.0.1:9230/abc", false},
      {"127.0.0.1:9229", "other:9/y#", false},
      {"127.0.0.1:9229", "127.0.0.1:9229@evil.example:80/x", false},
      {"127.0.0.1:9229", "http://127.0.0.1:9229/x", false},  // not a WebSocket address
      {"127.0.0.1:9229", "", false},
      {"[::1]:9229", "127.0.0.1:9229/abc", false},
  };
  for (const auto& c : cases) {
    auto checked = check_target(c.address, c.target);
    EXPECT_EQ(checked.has_value(), c.taken) << c.address << " " << c.target;
  }

  // Through discovery: refused at once, not retried.
  int attempts = 0;
  Listener server([&](int fd) {
    ++attempts;
    (void)read_request(fd);
    send_text(fd, std::string(kHead) + R"([{"webSocketDebuggerUrl":"ws://192.0.2.7:9229/x"}])");
  });
  server.listen();
  auto target = discover_target(server.address());
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().messages.back(),
            "refusing the inspector's target 192.0.2.7:9229/x: it is not a WebSocket at " + server.address());
  EXPECT_EQ(attempts, 1);
}

TEST(InspectorHostileEndpoint, TheTargetIsPercentEncodedIntoTheFrontendUrl) {
  // Unencoded, `#` would start the fragment and cut off the parameters behind it, and `&ws=` would
  // add a second `ws`. The colon and slash stay readable.
  const std::string target = "127.0.0.1:9/y#&ws=other:9/z %";
  EXPECT_EQ(frontend_url(target, std::nullopt),
            "korvel-devtools://localhost/js_app.html?ws=127.0.0.1:9/y%23%26ws%3Dother:9/z%20%25"
            "&experiments=true&v8only=true");
  // Only the inserted target is encoded; the template's own `#` is kept.
  EXPECT_EQ(frontend_url(target, std::string("http://x/a.html#{ws}")),
            "http://x/a.html#127.0.0.1:9/y%23%26ws%3Dother:9/z%20%25");
  // Characters outside ASCII are encoded byte by byte, so the two bytes of one letter give
  // `%C3%A9`.
  EXPECT_EQ(query_encoded("\xC3\xA9?"), "%C3%A9%3F");
}

TEST(InspectorHostileEndpoint, PortsOutsideOneTo65535AreRefusedBeforeAnyRequest) {
  struct Case {
    const char* address;
    std::optional<std::uint16_t> port;
    bool refused;
  };
  // The large values would look valid if the number wrapped: 99999 cut to 16 bits is 34463, and
  // 18446744073709551617 is 2^64 + 1, which cut to 64 bits is port 1.
  const Case cases[] = {
      {"127.0.0.1:9229", 9229, false}, {"127.0.0.1:1", 1, false},       {"[::1]:65535", 65535, false},
      {"127.0.0.1:99999", {}, true},   {"127.0.0.1:65536", {}, true},   {"127.0.0.1:0", {}, true},
      {"[::1]:000000000000000000009229", 9229, false},  // the number, not its digits, is what counts
      {"127.0.0.1:18446744073709551617", {}, true},
      {"127.0.0.1:abc", {}, false},  // no number: left to the connection, as other texts are
      {"-", {}, false},
  };
  for (const auto& c : cases) {
    // address_port gives nothing both for a number out of range and for no number at all;
    // check_port is what tells them apart and refuses only the first.
    EXPECT_EQ(address_port(c.address), c.port) << c.address;
    auto checked = check_port(c.address);
    EXPECT_EQ(!checked.has_value(), c.refused) << c.address;
    if (!checked) {
      EXPECT_EQ(checked.error().messages.front(),
                std::string("refusing to connect to ") + c.address + ": a port runs from 1 to 65535");
    }
  }
}

TEST(InspectorHostileEndpoint, WhatAReportQuotesFromTheAnswerIsShortAndPrintable) {
  struct Case {
    const char* what;
    std::string body;
    std::string first_message_start;
  };
  // The bodies run from 300000 to 500003 bytes. The first is stopped by the nesting limit of 64,
  // the second parses but its first element is a number, and the third ends inside a string.
  const Case cases[] = {
      {"a deep answer", std::string(300000, '['), "inspector /json nests deeper than 64 levels: [[["},
      {"a long answer without a target", "[" + repeated("1,", 250000) + "1]", "no webSocketDebuggerUrl in inspector /json: [1,1,"},
      {"an answer that does not parse", "[\"" + std::string(500000, 'x'), "inspector /json was not valid JSON"},
  };
  for (const auto& c : cases) {
    auto target = extract_target(c.body);
    ASSERT_FALSE(target) << c.what;
    const std::string report = report_text(target.error());
    EXPECT_LT(report.size(), 1000u) << c.what;
    EXPECT_TRUE(target.error().messages.front().starts_with(c.first_message_start)) << report;
  }
  // Control bytes are written out as `\x` and two hex digits, so an escape sequence in an answer
  // does not act on the terminal that shows the report.
  EXPECT_EQ(excerpt("a\x1b[2Jb\n"), "a\\x1b[2Jb\\x0a");
  // 199 + 2 + 10 = 211 bytes. A cut after 200 would fall between the two bytes of the accented
  // letter, so the excerpt ends at 199; the count in brackets is that of the full text.
  const std::string long_text = std::string(199, 'x') + "\xC3\xA9" + std::string(10, 'y');
  EXPECT_EQ(excerpt(long_text), std::string(199, 'x') + "\u2026 (211 bytes)");  // not cut inside a character
  auto status = response_body("HTTP/1.1 500 " + std::string(100000, 'e') + "\r\n\r\n");
  ASSERT_FALSE(status);
  // The status line is shortened as well, though it is quoted on a different path than the body.
  EXPECT_LT(status.error().messages.front().size(), 300u);
}

}  // namespace
}  // namespace korvel_inspector
