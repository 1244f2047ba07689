// Whole areas from the loopback service: documents past the JSON answers'
// cap, the envelope read from an area's text, and a listing of areas the
// service then fails to send, as a session's map stack meets it.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/map/uuid_text.h"
#include "cloud/maps/map_routes.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/listing_fetches.h"
#include "cloud/mapper/mapper.h"
#include "support/cloud_map_service.h"
#include "support/eventually.h"
#include "support/http_route_server.h"
#include "support/log_capture.h"
#include "support/map_generator.h"

namespace korvel::cloud::maps {
namespace {

using namespace std::chrono_literals;
using namespace routes;
using ::testing::HasSubstr;
using test::HttpReply;
namespace fs = std::filesystem;

// Builds the body the service sends for one area: the compact JSON of the document wrapped by
// plain concatenation in a "data" member. `value()` presumes the document can be written, so pass
// it only areas the writer accepts.
std::string envelope(const map::AreaWithDetails& doc) {
  return R"({"data":)" + map::write_json(doc, map::JsonLayout::Compact).value() + "}";
}

class AreaDocuments : public ::testing::Test {
 protected:
  // One prefix route answers GET requests under /areas/ with whatever `reply` holds at that
  // moment, so a test picks the next answer with `answer()` before it makes the request.
  AreaDocuments() {
    server.route_prefix("GET", "/areas/", [this](const test::RecordedRequest&) {
      // The handler copies the reply out while it holds the lock, so a test thread that swaps the
      // reply cannot leave it half read.
      std::lock_guard lock(mutex);
      return reply;
    });
  }
  void answer(HttpReply next) {
    std::lock_guard lock(mutex);
    reply = std::move(next);
  }

  test::HttpRouteServer server;
  std::mutex mutex;
  HttpReply reply = HttpReply::text(204, "");
  api::CredentialSource credentials{token("tok")};
};

TEST_F(AreaDocuments, AnAreaPastTheJsonCapLoadsAndOnePastItsOwnCapIsRefused) {
  // 12,800 rooms, as large a document as real areas of that size.
  const map::AreaWithDetails big = test::generate_area(
      test::MapGeneratorOptions{.seed = 3, .columns = 80, .rows = 80, .levels = 2, .min_description = 900,
                                .max_description = 1300, .labels = 0, .shapes = 0});
  std::string body = envelope(big);
  // Checks the premise of the test. At the 900 minimum, 12,800 descriptions come to 11,520,000
  // characters, which is short of 16 MiB (16,777,216 bytes), so the size has to be measured. A
  // smaller body would load without touching the cap.
  ASSERT_GT(body.size(), 16 * http::kMiB);
  answer(HttpReply::json(200, std::move(body)));

  CloudMapper mapper{server.base_url(), credentials};
  auto got = run_awaitable(mapper.get_area(kArea));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->rooms.size(), 12'800U);
  EXPECT_EQ(got->area.id, big.area.id);

  // Starts from the ordinary area limits and changes the body cap alone, so the refusal below can
  // come from nothing but size. The server still holds the same body, already shown to be over
  // twice this cap.
  http::HttpLimits small = kAreaDocumentLimits;
  small.max_body_bytes = 8 * http::kMiB;
  // The JSON limits keep their defaults here; the fourth argument governs area documents, which is
  // why the message below names 8 MiB.
  CloudMapper capped{server.base_url(), credentials, api::ApiLimits{}.json, small};
  auto refused = run_awaitable(capped.get_area(kArea));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<CloudError::Network>());
  EXPECT_THAT(refused.error().display(), HasSubstr("larger than the limit of 8 MiB"));
}

TEST_F(AreaDocuments, TheEnvelopeIsReadFromTheAnswersText) {
  map::AreaWithDetails one = test::generate_area(test::MapGeneratorOptions{.seed = 4, .columns = 2, .rows = 2});
  // Differs from `one` in seed and grid (1 by 1 against 2 by 2), so the id and room count checks
  // below can tell which of two "data" members was read.
  map::AreaWithDetails other = test::generate_area(test::MapGeneratorOptions{.seed = 5, .columns = 1, .rows = 1});
  const std::string one_json = map::write_json(one, map::JsonLayout::Compact).value();
  const std::string other_json = map::write_json(other, map::JsonLayout::Compact).value();
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> error;  // none: `one` read back
  };
  // The failures fall into two families. JSON that parses but lacks a usable "data" member gives a
  // serialization or type error; text that is not one complete JSON value gives a network error,
  // even when "data" itself was whole, as in the trailing text case. The string "}" after the
  // document would mislead a reader that counts braces without regard to strings.
  const std::vector<Case> cases = {
      {"plain", R"({"data":)" + one_json + "}", std::nullopt},
      {"members around it", R"({"meta":{"n":[1,{"x":null}]},"data":)" + one_json + R"(,"more":"}"})", std::nullopt},
      {"the last data wins", R"({"data":)" + other_json + R"(,"data":)" + one_json + "}", std::nullopt},
      {"bare array", "[]", "Serialization error: Missing data field in response"},
      {"no data member", R"({"area":{}})", "Serialization error: Missing data field in response"},
      {"data null", R"({"data":null})", "invalid type: null, expected struct AreaWithDetails"},
      {"not JSON", "<html>", "Network error: error decoding response body"},
      {"cut short", R"({"data":)" + one_json.substr(0, one_json.size() / 2), "Network error: error decoding response"},
      {"trailing text", R"({"data":)" + one_json + "} x", "Network error: error decoding response body"},
  };
  // All cases ask one mapper for the same area, so an answer kept from an earlier case would make
  // a later case fail.
  CloudMapper mapper{server.base_url(), credentials};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(HttpReply::json(200, c.body));
    auto got = run_awaitable(mapper.get_area(kArea));
    if (!c.error) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(got->area.id, one.area.id);
      EXPECT_EQ(got->rooms.size(), one.rooms.size());
    } else {
      ASSERT_FALSE(got);
      EXPECT_THAT(got.error().display(), HasSubstr(*c.error));
    }
  }
}

const boost::uuids::uuid kViewer = map::parse_uuid_text("5e55105e-0000-4000-8000-00000000000b").value();

// Gives the shared helper a default patience of 20 seconds, for waits on work that runs on other
// threads.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = 20s) {
  return korvel::test::eventually(done, patience);
}

// Counts occurrences of `needle`, resuming one character after each match: "aa" in "aaa" counts 2.
// The result equals a number of lines when the needle appears at most once in a line, as the log
// phrases below are meant to.
std::size_t lines_with(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A session's map stack over the service, as the session builds it.
class Listing : public ::testing::Test {
 protected:
  // `cloud` is built from `service` and `credentials`, so both must stay declared above it.
  Listing()
      : cloud(std::make_shared<CloudMapper>(service.base_url(), credentials)),
        io(std::make_unique<sync::IoThread>()) {}
  // The order matters. Shutdown ends the requests in flight, the mapper goes while the thread
  // behind its executor still exists, and the folder is removed last, once its users are gone. The
  // `error_code` overload keeps a failed removal from throwing out of the destructor.
  ~Listing() override {
    cloud->shutdown();
    mapper.reset();
    io.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // Called by each test and not by the constructor, so that areas, failures and log capture are in
  // place before the mapper can send its first request.
  void open() {
    auto cached = std::make_shared<backends::cached::CachedBackend>(cloud, home / "maps");
    mapper.emplace(mapper::Mapper::create(
        std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                     backends::LocalBackend::shared_for(home / "local"), cached),
        home / "maps", io->executor()));
  }
  // Runs the load on the I/O thread and blocks the caller until it ends, so it must not be called
  // from that thread. A failed load is recorded as a test failure and yields an empty summary.
  mapper::LoadMapsSummary load() {
    auto loaded = boost::asio::co_spawn(io->executor(), mapper->load_all_areas(), boost::asio::use_future).get();
    EXPECT_TRUE(loaded) << loaded.error().display();
    return loaded ? *loaded : mapper::LoadMapsSummary{};
  }
  // The pass the load's end asked for has listed the rows and ended.
  bool synced_after(std::size_t listings) {
    return eventually([&] {
      // Both halves are needed: the state alone may be idle before the pass starts, and the count
      // alone is reached while the pass still runs. With `listings` at 1, the second GET of /sync
      // satisfies the count.
      return service.count("GET", "/sync") > listings && mapper->sync_status()->state != mapper::SyncState::Syncing;
    });
  }
  // The most requests any one area's document got.
  std::size_t most_fetches_of_one() const {
    std::map<std::string, std::size_t> per_area;
    for (const auto& r : service.requests()) {
      if (r.method == "GET" && r.path.starts_with("/areas/")) ++per_area[r.path];
    }
    // Stays 0 when no area was requested, so a test that expects 1 also proves that something was
    // asked for.
    std::size_t most = 0;
    for (const auto& [path, n] : per_area) most = std::max(most, n);
    return most;
  }

  test::CloudMapService service{"tok", kViewer};
  api::CredentialSource credentials{api::Credential{api::CredentialKind::Session, "tok"}};
  // The random suffix keeps concurrent or repeated runs out of each other's folders.
  fs::path home = fs::temp_directory_path() / ("korvel-area-fetch-" + std::to_string(std::random_device{}()));
  std::shared_ptr<CloudMapper> cloud;
  std::unique_ptr<sync::IoThread> io;
  std::optional<mapper::Mapper> mapper;
};

TEST_F(Listing, EachListedAreaIsFetchedOnce) {
  std::vector<map::AreaId> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(service.add_area("Area " + std::to_string(i)));
  open();
  const mapper::LoadMapsSummary summary = load();
  ASSERT_TRUE(synced_after(1));
  // The load may leave some areas to the sync passes, so the two numbers are checked as a sum.
  EXPECT_EQ(summary.areas.size() + summary.not_fetched, ids.size());
  EXPECT_TRUE(summary.failed.empty());
  for (const auto& id : ids) EXPECT_NE(mapper->get_current_atlas()->get_area(id), nullptr);
  // Sixty requests with at most one per path means sixty different paths, hence one fetch for each
  // area.
  EXPECT_EQ(service.count("GET", "/areas/"), ids.size());
  EXPECT_EQ(most_fetches_of_one(), 1U);
}

TEST_F(Listing, AreasTheServiceFailsToSendAreAskedForFewTimesAndLoggedInOneLine) {
  for (int i = 0; i < 200; ++i) service.add_area("Area " + std::to_string(i));
  service.fail("GET", "/areas/", HttpReply::json(404, R"({"error":"unknown"})"));
  test::LogCapture log;
  open();
  const mapper::LoadMapsSummary summary = load();
  ASSERT_TRUE(synced_after(1));
  // The load and the passes beside it stop after a few failures each, and
  // no area is asked for twice while its failure is recent.
  const std::size_t asked = service.count("GET", "/areas/");
  // Without a lower bound, the limits that follow would also hold if nothing had been requested.
  EXPECT_GE(asked, 1U);
  EXPECT_LE(asked, 3 * mapper::kMaxFailuresPerPass);
  EXPECT_EQ(most_fetches_of_one(), 1U);
  EXPECT_LE(summary.failed.size(), mapper::kMaxFailuresPerPass);
  EXPECT_EQ(summary.areas.size(), 0U);
  // Every area is accounted for: if 5 failed, 195 must be reported as not fetched.
  EXPECT_EQ(summary.failed.size() + summary.not_fetched, 200U);
  const std::string text = log.text();
  EXPECT_LE(lines_with(text, "Failed to load area "), mapper::kFailuresLoggedPerPass);
  EXPECT_LE(lines_with(text, "Sync refetch of area "), 2 * mapper::kFailuresLoggedPerPass);
  EXPECT_GE(lines_with(text, "areas were left for a later pass"), 1U);
}

}  // namespace
}  // namespace korvel::cloud::maps
