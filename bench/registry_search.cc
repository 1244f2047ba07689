// A registry search that answers 1,000 hits, as the Discover scene asks
// with no query text: the answer's body decoded into its records (budget
// 20 ms), and the whole search through the client against a loopback
// registry, transfer included.
//
// The hits are shaped like a busy registry's: names and nicknames of a few
// words, one-line descriptions of 40 to 140 characters with some non-ASCII
// text, zero to three aligned hosts, no rating for a third of them, and
// every key present (null where the registry has nothing).

#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cloud/registry/package_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/cloud_replies.h"
#include "support/http_route_server.h"

namespace {

using korvel::cloud::registry::PackageApiClient;
using korvel::cloud::registry::PackageSearchResult;
using korvel::cloud::registry::SearchCategory;

constexpr std::size_t kHits = 1000;

std::string answer_body() {
  std::mt19937 rng(20261228);
  const char* words[] = {"map",    "bars",  "prompt", "vitals", "auto",  "walker", "loot",  "chat",
                         "logger", "gauge", "combat", "spell",  "timer", "quest",  "guild", "trader"};
  const char* hosts[] = {"aardmud.org", "mud.example", "discworld.starturtle.net", "achaea.com", "batmud.bat.org"};
  auto word = [&] { return std::string(words[rng() % std::size(words)]); };
  nlohmann::ordered_json hits = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < kHits; ++i) {
    nlohmann::ordered_json hit = nlohmann::ordered_json::object();
    hit["package_id"] =
        fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{:012x}", rng(), rng() & 0xffff, rng() & 0xfff, rng() & 0xfff, i);
    hit["owner_nickname"] = word() + std::to_string(rng() % 100);
    hit["name"] = word() + "-" + word() + "-" + std::to_string(i);
    std::string description = "Keeps your " + word() + " and " + word() + " in view — ";
    const std::size_t length = 40 + rng() % 100;
    while (description.size() < length) description += word() + " ";
    hit["description"] = description;
    hit["latest_version"] = i % 17 == 0
                                ? nlohmann::ordered_json()
                                : nlohmann::ordered_json(fmt::format("{}.{}.{}", rng() % 4, rng() % 20, rng() % 30));
    nlohmann::ordered_json aligned = nlohmann::ordered_json::array();
    for (std::size_t h = 0, n = rng() % 4; h < n; ++h) aligned.push_back(hosts[(i + h) % std::size(hosts)]);
    hit["host_agnostic"] = aligned.empty();
    hit["aligned_hosts"] = std::move(aligned);
    hit["avg_rating"] = i % 3 == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(1.0 + (rng() % 400) / 100.0);
    hit["rating_count"] = i % 3 == 0 ? 0 : rng() % 500;
    hit["install_count"] = rng() % 20000;
    hits.push_back(std::move(hit));
  }
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["data"] = std::move(hits);
  return body.dump();
}

void BM_SearchAnswerDecoded(benchmark::State& state) {
  korvel::cloud::http::HttpResponse response;
  response.status = 200;
  response.headers = {{"content-type", "application/json"}};
  response.body = answer_body();
  for (auto _ : state) {
    auto hits = korvel::cloud::api::parse_data<std::vector<PackageSearchResult>>(response);
    if (!hits || hits->size() != kHits) {
      state.SkipWithError("the answer did not decode");
      return;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["body_kib"] = static_cast<double>(response.body.size()) / 1024.0;
}
BENCHMARK(BM_SearchAnswerDecoded)->Unit(benchmark::kMillisecond);

void BM_SearchOverLoopback(benchmark::State& state) {
  korvel::test::HttpRouteServer server;
  const std::string body = answer_body();
  server.route("GET", "/packages/search",
               [&body](const korvel::test::RecordedRequest&) { return korvel::test::HttpReply::json(200, body); });
  const PackageApiClient client(server.base_url(), korvel::cloud::api::CredentialSource());
  for (auto _ : state) {
    auto hits = korvel::test::run_awaitable(client.search_packages(std::nullopt, SearchCategory::Both, std::nullopt));
    if (!hits || hits->size() != kHits) {
      state.SkipWithError("the search failed");
      return;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchOverLoopback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
