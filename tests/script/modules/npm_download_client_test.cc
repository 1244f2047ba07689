// The npm cache's downloads against a loopback registry: each answer kind,
// the headers a download sends, a body that stalls, and many downloads at
// once sharing a few connections.

#include "script/modules/npm_download_client.h"

#include <future>

#include <gtest/gtest.h>

#include "support/http_route_server.h"

namespace korvel::script::modules {
namespace {

using test::HttpReply;
using test::HttpRouteServer;
using test::RecordedRequest;

// Turns the callback into a blocking call. The callback shares ownership of the promise and must
// run exactly once, since a second set_value would throw.
NpmDownloadOutcome fetch(NpmDownloadClient& client, NpmDownload request) {
  auto promise = std::make_shared<std::promise<NpmDownloadOutcome>>();
  auto future = promise->get_future();
  client.download(std::move(request), [promise](NpmDownloadOutcome outcome) { promise->set_value(std::move(outcome)); });
  // Blocks until the callback has run. The local promise stays alive during the wait, so a
  // callback that was dropped would hang the test and not raise a broken promise.
  return future.get();
}

// Bytes, "not modified" and "not found" are all successful outcomes, told apart by the variant's
// alternative; a 500 or 503 is an error that carries its status.
TEST(NpmDownloadClient, AnswersEachKindOfReplyAsTheCacheWantsIt) {
  HttpRouteServer server;
  // Gives 304 only when the request repeats the tag, quotes included, so the first fetch gets the
  // body and the second does not.
  server.route("GET", "/left-pad", [](const RecordedRequest& request) {
    if (request.header("if-none-match") == "\"v1\"") return HttpReply::json(304, "");
    return HttpReply::json(200, R"({"name":"left-pad"})").with_header("ETag", "\"v1\"");
  });
  server.route("GET", "/plain", [](const RecordedRequest&) { return HttpReply::json(200, "{}"); });
  // The tag ends in two bytes above 0x7f before its closing quote. Only the tag is lost: the
  // download still succeeds with its bytes.
  server.route("GET", "/odd-tag", [](const RecordedRequest&) {
    return HttpReply::json(200, "{}").with_header("ETag", "\"caf\xc3\xa9\"");
  });
  server.route("GET", "/broken", [](const RecordedRequest&) { return HttpReply::text(500, "down"); });
  server.route("GET", "/busy", [](const RecordedRequest&) { return HttpReply::text(503, "later"); });
  NpmDownloadClient client;

  // The fields are the URL, the Authorization value and the entity tag to send as If-None-Match.
  auto fresh = fetch(client, {server.base_url() + "/left-pad", std::nullopt, std::nullopt});
  ASSERT_TRUE(fresh) << fresh.error().error.message();
  ASSERT_TRUE(std::holds_alternative<NpmBytes>(*fresh));
  EXPECT_EQ(std::get<NpmBytes>(*fresh).body, R"({"name":"left-pad"})");
  EXPECT_EQ(std::get<NpmBytes>(*fresh).etag, "\"v1\"");

  auto same = fetch(client, {server.base_url() + "/left-pad", "Bearer secret", "\"v1\""});
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::holds_alternative<NpmNotModified>(*same));
  // The last recorded request is the one just made, because fetch waits for each answer before the
  // next download starts.
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.header("authorization"), "Bearer secret");
  EXPECT_EQ(sent.header("if-none-match"), "\"v1\"");

  auto untagged = fetch(client, {server.base_url() + "/plain", std::nullopt, std::nullopt});
  ASSERT_TRUE(untagged);
  EXPECT_EQ(std::get<NpmBytes>(*untagged).etag, std::nullopt);
  EXPECT_FALSE(server.requests().back().header("authorization"));
  auto odd = fetch(client, {server.base_url() + "/odd-tag", std::nullopt, std::nullopt});
  ASSERT_TRUE(odd);
  EXPECT_EQ(std::get<NpmBytes>(*odd).etag, std::nullopt) << "a tag that is not visible ASCII is dropped";

  auto missing = fetch(client, {server.base_url() + "/nope", std::nullopt, std::nullopt});
  ASSERT_TRUE(missing);
  EXPECT_TRUE(std::holds_alternative<NpmNotFound>(*missing));

  // The message is built from the status line; the reply's own text, "down" or "later", does not
  // appear in it.
  const std::pair<const char*, std::pair<std::uint16_t, const char*>> failures[] = {
      {"/broken", {500, "GET failed with 500 Internal Server Error"}},
      {"/busy", {503, "GET failed with 503 Service Unavailable"}},
  };
  for (const auto& [path, expected] : failures) {
    auto failed = fetch(client, {server.base_url() + path, std::nullopt, std::nullopt});
    ASSERT_FALSE(failed) << path;
    EXPECT_EQ(failed.error().status, expected.first) << path;
    EXPECT_EQ(failed.error().error.message(), expected.second) << path;
  }
}

// The head says 200, but the body stops after 100 of its 4096 bytes. The error carries no status,
// so the 200 cannot be mistaken for the result of the download.
TEST(NpmDownloadClient, ABodyThatStallsFailsWithoutAStatus) {
  HttpRouteServer server;
  server.route("GET", "/tarball.tgz", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::text(200, std::string(4096, 'x'), "application/octet-stream");
    reply.stall = HttpReply::Stall::AfterHead;
    reply.stall_after_bytes = 100;
    return reply;
  });
  cloud::http::HttpLimits quick = NpmDownloadClient::default_limits();
  // Only the stall limit is lowered, as the test has to sit through it; the other limits stay at
  // the client's defaults.
  quick.stall_timeout = std::chrono::seconds(1);
  NpmDownloadClient client(kNpmConcurrentDownloads, quick);
  auto stalled = fetch(client, {server.base_url() + "/tarball.tgz", std::nullopt, std::nullopt});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().status, std::nullopt);
  EXPECT_FALSE(stalled.error().error.message().empty());
}

TEST(NpmDownloadClient, ManyDownloadsShareAFewConnections) {
  HttpRouteServer server;
  server.route_prefix("GET", "/pkg/", [](const RecordedRequest& request) {
    HttpReply reply = HttpReply::json(200, "{\"path\":\"" + request.path + "\"}");
    // Holds each reply back so that requests overlap. With instant replies the peak could stay at
    // 1 and the check for more than one would fail.
    reply.delay = std::chrono::milliseconds(100);
    return reply;
  });
  NpmDownloadClient client;
  constexpr int kDownloads = 40;
  std::vector<std::future<NpmDownloadOutcome>> answers;
  // Starts all downloads before waiting for any; fetch would run them one after another.
  for (int i = 0; i < kDownloads; ++i) {
    auto promise = std::make_shared<std::promise<NpmDownloadOutcome>>();
    answers.push_back(promise->get_future());
    client.download({server.base_url() + "/pkg/" + std::to_string(i), std::nullopt, std::nullopt},
                    [promise](NpmDownloadOutcome outcome) { promise->set_value(std::move(outcome)); });
  }
  for (int i = 0; i < kDownloads; ++i) {
    // Answers may finish in any order, but future i belongs to path i, so a body delivered to the
    // wrong download shows up here.
    auto outcome = answers[i].get();
    ASSERT_TRUE(outcome) << i << ": " << outcome.error().error.message();
    EXPECT_EQ(std::get<NpmBytes>(*outcome).body, "{\"path\":\"/pkg/" + std::to_string(i) + "\"}");
  }
  // No more than the cap were ever under way at once, and the later
  // downloads went over the connections the earlier ones left (libcurl may
  // still replace one now and then, so the count is not exactly the cap).
  EXPECT_LE(server.peak_unanswered(), kNpmConcurrentDownloads);
  EXPECT_GT(server.peak_unanswered(), 1U);
  // At most 20 connections for 40 downloads, which proves reuse and leaves room for a few
  // replacements.
  EXPECT_LE(server.connections(), kDownloads / 2);
  // Exactly one request for each download: none repeated, none left out.
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kDownloads));
}

}  // namespace
}  // namespace korvel::script::modules
