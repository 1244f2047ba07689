// Client calls run through the I/O bridge against a loopback HTTP server with
// the real HTTP client: their results and failures come back as messages on
// this thread, and a window's close cancels its calls (the request ends, the
// message never comes) while other windows' calls go on.

#include "ui/window_kit/awaited.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cloud/api/cloud_api_client.h"
#include "cloud/http/http_client.h"
#include "support/http_route_server.h"
#include "ui/window_kit/io_bridge.h"

// Qt after Asio: its keywords would rewrite Asio's members of those names.
#include <QTest>
#include <QThread>

#include "ui/qt_app.h"

namespace korvel::ui::window_kit {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using cloud::http::HttpClient;
using cloud::http::HttpRequest;
using cloud::http::HttpResponse;
using test::HttpReply;
using test::HttpRouteServer;
using test::RecordedRequest;

// What a call's message says: "200 body" or "failed: <reason>".
std::string said(const Result<HttpResponse>& r) {
  return r ? std::to_string(r->status) + " " + r->body : "failed: " + r.error().message();
}

// How a cancelled call ended, as its coroutine saw it.
struct Ending {
  std::string answer;
  // Tells a request that was cancelled from one that failed for a reason of its own.
  bool saw_cancellation = false;
};

// A test builds a Task with fetch or watched_fetch, and run hands its effects to the bridge, which
// performs the call and later puts the message into the test's vector. The three routes answer at
// once, after a delay, or not at all, so a test can choose whether a window closes before or after
// its answer.
class AwaitedTest : public ::testing::Test {
 protected:
  AwaitedTest() {
    korvel::test::qt_app();
    server.route("GET", "/ok", [](const RecordedRequest&) { return HttpReply::text(200, "hello"); });
    server.route("GET", "/later", [](const RecordedRequest&) {
      HttpReply reply = HttpReply::text(200, "at last");
      // Leaves time to close one window while the other window's request is still open.
      reply.delay = 300ms;
      return reply;
    });
    server.route("GET", "/never", [](const RecordedRequest&) {
      HttpReply reply;
      // Not even the response head is sent, so the request stays open until it is cancelled or the
      // client gives up.
      reply.stall = HttpReply::Stall::BeforeHead;
      return reply;
    });
  }

  HttpRequest get(const std::string& path) const {
    HttpRequest r;
    // A path that is already a full URL goes through unchanged, which lets a case ask for a scheme
    // other than the server's.
    r.url = path.find("://") == std::string::npos ? server.base_url() + path : path;
    return r;
  }

  // A task whose message is what the server answered to `path`.
  Task<std::string> fetch(WindowId owner, const std::string& path) {
    // The request is built now and kept in the lambda, because `path` is only a reference and the
    // bridge makes the call later.
    return awaited<std::string>(
        owner, [this, r = get(path)] { return client.async_send(r, asio::use_awaitable); }, said);
  }

  // Like fetch, and tells how the coroutine ended, message or not.
  Task<std::string> watched_fetch(WindowId owner, const std::string& path, std::promise<Ending>& ending) {
    // A coroutine lambda reads its captures from the lambda object, not from the coroutine's own
    // frame, so that object has to live until the coroutine ends.
    auto call = [this, r = get(path), &ending]() -> asio::awaitable<std::string> {
      // A cancelled request comes back as an error value, not as an exception, so the lines below
      // run in that case too.
      auto answer = co_await client.async_send(r, asio::use_awaitable);
      const auto state = co_await asio::this_coro::cancellation_state;
      // Set before the return, since the message may be dropped afterwards. A promise takes one
      // value, so each one serves a single call.
      ending.set_value({said(answer), state.cancelled() != asio::cancellation_type::none});
      co_return said(answer);
    };
    return awaited<std::string>(owner, std::move(call), [](std::string s) { return s; });
  }

  template <class M>
  void run(Task<M> task, std::vector<M>& into) {
    // Taking the effects uses up the task, so a task can be run once.
    for (auto& effect : std::move(task).take_effects()) {
      ASSERT_TRUE(std::holds_alternative<typename Task<M>::Await>(effect)) << "only awaited effects here";
      // The callback keeps a reference to `into`, so the vector has to outlive each delivery.
      // Deliveries come while this thread processes events, not in the middle of other code.
      bridge.start<M>(std::get<typename Task<M>::Await>(std::move(effect)),
                      [&into](M m) { into.push_back(std::move(m)); });
    }
  }

  // Lets queued deliveries arrive for a while, for checks that nothing does.
  static void linger(std::chrono::milliseconds how_long) {
    // Deliveries are queued for this thread, so it has to process events while it waits. After a
    // plain sleep, a message that should have been dropped would still sit in the queue unnoticed.
    const auto until = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  HttpRouteServer server;
  HttpClient client{{}};
  // Declared last and so destroyed first: calls still running end while the client and server they
  // use exist.
  IoBridge bridge;
};

TEST_F(AwaitedTest, AnswersAndFailuresComeBackAsMessagesOnThisThread) {
  struct Case {
    const char* path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/ok", "200 hello"},
      // An answer, not a failure: the call's result says what came.
      {"/elsewhere", R"(404 {"error":"no such route"})"},
      {"ftp://127.0.0.1/file", "failed: error building request: only http and https URLs are fetched"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const auto asking = QThread::currentThread();
    QThread* delivered_on = nullptr;
    Task<std::string> task = fetch(1, c.path);
    // Does by hand what run does, because the callback also notes the thread it is called on.
    for (auto& effect : std::move(task).take_effects()) {
      bridge.start<std::string>(std::get<Task<std::string>::Await>(std::move(effect)), [&](std::string m) {
        delivered_on = QThread::currentThread();
        got.push_back(std::move(m));
      });
    }
    // qWaitFor processes events while it waits, and without that the message could not arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 10000)) << c.path;
    EXPECT_EQ(got, std::vector<std::string>{c.message}) << c.path;
    EXPECT_EQ(delivered_on, asking) << c.path;
    // A call is no longer counted once its message has been delivered, whether it was answered or
    // failed.
    EXPECT_EQ(bridge.live_calls(), 0U) << c.path;
  }
}

TEST_F(AwaitedTest, ClosingTheOwningWindowCancelsItsCallsAndDropsTheirMessages) {
  std::promise<Ending> stalled;
  auto ended = stalled.get_future();
  std::vector<std::string> first;
  std::vector<std::string> second;
  run(watched_fetch(1, "/never", stalled), first);
  run(fetch(2, "/later"), second);
  // Both requests have to be open at the server before the close. Otherwise this would test a
  // cancellation before sending, which has a test of its own below.
  ASSERT_TRUE(server.wait_for_requests(2)) << "both calls reached the server";

  bridge.window_closed(1);
  // Waiting on the future blocks this thread without processing events, so the cancelled coroutine
  // has to finish without its help.
  ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the stalled request never ended";
  const Ending ending = ended.get();
  EXPECT_EQ(ending.answer, "failed: request cancelled");
  EXPECT_TRUE(ending.saw_cancellation);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !second.empty(); }, 10000)) << "the other window's call ended too";
  EXPECT_EQ(second, std::vector<std::string>{"200 at last"});
  // The cancelled call has ended by now, and if it had wrongly queued a message, this is where it
  // would show up.
  linger(100ms);
  EXPECT_TRUE(first.empty()) << "a closed window's message was delivered";
  EXPECT_EQ(bridge.live_calls(), 0U);
}

TEST_F(AwaitedTest, AResultThatArrivesAfterTheCloseIsDropped) {
  // The answer is on its way to this thread when the window closes.
  std::vector<std::string> got;
  run(fetch(1, "/ok"), got);
  ASSERT_TRUE(server.wait_for_requests(1));
  std::this_thread::sleep_for(200ms);  // the answer has come; its delivery waits for this thread
  // There is no request left to cancel here. The close has to stop a delivery that is already
  // queued, since this thread slept and could not take it before.
  bridge.window_closed(1);
  linger(200ms);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(bridge.live_calls(), 0U);
}

TEST_F(AwaitedTest, ACloseRightAfterTheStartStillEndsTheRequest) {
  // The close overtakes the request on its way out, before the server has
  // seen it.
  std::promise<Ending> stalled;
  auto ended = stalled.get_future();
  std::vector<std::string> got;
  run(watched_fetch(3, "/never", stalled), got);
  // Unlike the tests above, this does not wait for the server first, so the cancellation must not
  // get lost when it comes before the request is under way.
  bridge.window_closed(3);
  ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the stalled request never ended";
  EXPECT_TRUE(ended.get().saw_cancellation);
  linger(100ms);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(bridge.live_calls(), 0U);
}

TEST_F(AwaitedTest, MapWrapsTheMessageAndKeepsTheOwner) {
  struct Wrapped {
    WindowId window = 0;
    std::string inner;
  };
  // Each call gets its own wrapper that stamps the message with a window id, so the vector they
  // share shows whose message came through.
  auto wrap = [](WindowId window) { return [window](std::string s) { return Wrapped{window, std::move(s)}; }; };
  std::vector<Wrapped> got;
  // map changes the message type, but the new task has to keep owner 1, or closing window 1 would
  // not find this call.
  run(fetch(1, "/never").map(wrap(1)), got);
  run(fetch(2, "/ok").map(wrap(2)), got);
  ASSERT_TRUE(server.wait_for_requests(2));
  bridge.window_closed(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 10000));
  linger(100ms);
  ASSERT_EQ(got.size(), 1U) << "the closed window's mapped call was not cancelled";
  EXPECT_EQ(got[0].window, 2U);
  EXPECT_EQ(got[0].inner, "200 hello");
  // The call to /never would still be live here if map had lost its owner, so zero shows that the
  // close reached it.
  EXPECT_EQ(bridge.live_calls(), 0U);
}

TEST_F(AwaitedTest, ACloudClientCallEndsWithItsWindowWhileAnotherWindowsCallIsAnswered) {
  using cloud::api::CloudApiClient;
  using cloud::api::CloudStatus;
  using cloud::api::Credential;
  using cloud::api::CredentialKind;
  using cloud::api::CredentialSource;
  // Share 7 stalls and share 8 is answered, so closing window 1 has an open request to end while
  // window 2's call completes.
  server.route("DELETE", "/shares/7", [](const RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::BeforeHead;
    return reply;
  });
  server.route("DELETE", "/shares/8", [](const RecordedRequest&) { return HttpReply::json(200, "{}"); });
  const CloudApiClient api(server.base_url(), CredentialSource(Credential{CredentialKind::Session, "tok"}));
  auto status = [](const CloudStatus& s) { return s ? std::string("deleted") : s.error().display(); };

  std::promise<std::string> stalled;
  auto ended = stalled.get_future();
  // The client is copied into the lambda, so the call does not depend on the test's own `api`. The
  // promise is held by reference and has to outlive the call.
  auto watched = [api, status, &stalled]() -> asio::awaitable<std::string> {
    const CloudStatus s = co_await api.delete_("/shares/7");
    stalled.set_value(status(s));
    co_return status(s);
  };
  std::vector<std::string> got;
  run(awaited<std::string>(1, std::move(watched), [](std::string s) { return s; }), got);
  // No coroutine is needed here: delete_ already returns something to await, and `status` turns
  // its result into the message.
  run(awaited<std::string>(2, [api] { return api.delete_("/shares/8"); }, status), got);
  ASSERT_TRUE(server.wait_for_requests(2));

  bridge.window_closed(1);
  ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the cloud request outlived its window";
  // The reason is looked for inside the text, because display() may put other words around it.
  EXPECT_NE(ended.get().find("request cancelled"), std::string::npos);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 10000));
  linger(100ms);
  EXPECT_EQ(got, std::vector<std::string>{"deleted"});
  EXPECT_EQ(bridge.live_calls(), 0U);
}

TEST(IoBridgeTest, GoingAwayEndsTheCallsStillInFlightAtOnce) {
  korvel::test::qt_app();
  HttpRouteServer server;
  server.route("GET", "/never", [](const RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::BeforeHead;
    return reply;
  });
  HttpClient client{{}};
  std::vector<std::string> got;
  const auto started = std::chrono::steady_clock::now();
  {
    // The inner block sets the moment the bridge is destroyed. The server, the client and `got`
    // stand outside it, so they are still there while its destructor ends the call.
    IoBridge bridge;
    HttpRequest r;
    r.url = server.base_url() + "/never";
    // Owner 0 names no window, and none is closed here: the bridge's destruction alone has to end
    // the call.
    auto task = awaited<std::string>(0, [&client, r] { return client.async_send(r, asio::use_awaitable); }, said);
    for (auto& effect : std::move(task).take_effects()) {
      bridge.start<std::string>(std::get<Task<std::string>::Await>(std::move(effect)),
                                [&got](std::string m) { got.push_back(std::move(m)); });
    }
    ASSERT_TRUE(server.wait_for_requests(1));
  }
  // The request's own time-out is a minute away.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // Runs whatever is still queued for this thread, so a message left behind by the bridge would
  // reach `got` before the check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(got.empty());
}

// A call that shuts out its cancellation (a client stuck in a wait of its
// own) must not hold the bridge, and with it the program's exit.
TEST(IoBridgeTest, GoingAwayStopsACallThatIgnoresItsCancellationAfterTheGrace) {
  korvel::test::qt_app();
  std::vector<std::string> got;
  std::promise<void> waiting;
  const auto started = std::chrono::steady_clock::now();
  {
    // The argument is the grace: how long the bridge, on its way out, waits for cancelled calls
    // before it stops them.
    IoBridge bridge(200ms);
    auto stuck = [&waiting]() -> asio::awaitable<std::string> {
      // From here on the coroutine does not react to cancellation, so the timer below would run
      // its full 60 seconds if nothing else stopped it.
      co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
      asio::steady_timer timer(co_await asio::this_coro::executor, 60s);
      // Signalled only once cancellation is shut out. The test waits for this before the block
      // ends, so the bridge cannot go away while the call would still obey.
      waiting.set_value();
      co_await timer.async_wait(asio::use_awaitable);
      co_return std::string("woke");
    };
    auto task = awaited<std::string>(0, stuck, [](std::string m) { return m; });
    for (auto& effect : std::move(task).take_effects()) {
      bridge.start<std::string>(std::get<Task<std::string>::Await>(std::move(effect)),
                                [&got](std::string m) { got.push_back(std::move(m)); });
    }
    ASSERT_EQ(waiting.get_future().wait_for(5s), std::future_status::ready);
  }
  // Five seconds lies well between the 200 ms grace and the 60 s timer, so passing means that the
  // bridge did not wait for the timer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace korvel::ui::window_kit
