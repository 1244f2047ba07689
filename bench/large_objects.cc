// One object of 30,000 keys from a server or a file, through the path it
// takes in the client: an MSDP table variable into the session store, a GMCP
// message (plain, and one that merges into what is stored), and the strict
// and keep-last JSON readers (a settings-sized file, GMCP data). Each figure
// is one message or one file, flush included; the target is under 10 ms.
// Objects are built in time linear in their keys, so 3,000 keys cost about a
// tenth of 30,000: the 3,000-key figures show a quadratic step at once.

#include <cstdint>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "core/oob/gmcp_producer.h"
#include "core/oob/msdp_producer.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "core/telnet/telnet_codes.h"

namespace {

using korvel::Json;
using korvel::store::RuntimeCatalogue;
using korvel::store::SessionStore;
namespace msdp = korvel::telnet::msdp;

// Short distinct keys, as a server naming table rows would ("r1a", "r1b").
std::string key_name(std::int64_t i) { return fmt::format("r{:x}", i); }

// VAR "ROOMS" VAL TABLE_OPEN (VAR key VAL value)* TABLE_CLOSE: one MSDP
// subnegotiation payload, inside the protocol's 262,144-byte cap at 30,000.
std::string msdp_table(std::int64_t keys) {
  std::string out;
  out.push_back(static_cast<char>(msdp::kVar));
  out += "ROOMS";
  out.push_back(static_cast<char>(msdp::kVal));
  out.push_back(static_cast<char>(msdp::kTableOpen));
  for (std::int64_t i = 0; i < keys; ++i) {
    out.push_back(static_cast<char>(msdp::kVar));
    out += key_name(i);
    out.push_back(static_cast<char>(msdp::kVal));
    out += std::to_string(i % 10);
  }
  out.push_back(static_cast<char>(msdp::kTableClose));
  return out;
}

std::string json_object(std::int64_t keys) {
  std::string out = "{";
  for (std::int64_t i = 0; i < keys; ++i) {
    if (i > 0) out.push_back(',');
    out += fmt::format(R"("{}":{})", key_name(i), i % 10);
  }
  out.push_back('}');
  return out;
}

void BM_MsdpTableVariable(benchmark::State& state) {
  const std::string payload = msdp_table(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    SessionStore store;
    RuntimeCatalogue catalogue;
    korvel::oob::MsdpProducer producer;
    producer.on_enabled(store);
    (void)store.flush();
    state.ResumeTiming();
    auto notices = producer.ingest(store, catalogue, payload);
    auto out = store.flush();
    benchmark::DoNotOptimize(notices);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_MsdpTableVariable)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

// `name` "Room.Big" replaces; "Char.Status" merges into the stored object.
void gmcp_message(benchmark::State& state, std::string_view name) {
  const std::string data = json_object(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    SessionStore store;
    RuntimeCatalogue catalogue;
    korvel::oob::GmcpProducer producer(korvel::oob::make_gmcp_enabled());
    producer.on_enabled(store);
    (void)producer.ingest(store, catalogue, name, R"({"level":1})");
    (void)store.flush();
    state.ResumeTiming();
    auto notices = producer.ingest(store, catalogue, name, data);
    auto out = store.flush();
    benchmark::DoNotOptimize(notices);
    benchmark::DoNotOptimize(out);
  }
}
void BM_GmcpObjectMessage(benchmark::State& state) { gmcp_message(state, "Room.Big"); }
void BM_GmcpMergedObjectMessage(benchmark::State& state) { gmcp_message(state, "Char.Status"); }
BENCHMARK(BM_GmcpObjectMessage)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GmcpMergedObjectMessage)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_StrictJsonObject(benchmark::State& state) {
  const std::string text = json_object(state.range(0));
  for (auto _ : state) {
    auto parsed = korvel::parse_json(text);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_StrictJsonObject)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_KeepLastJsonObject(benchmark::State& state) {
  const std::string text = json_object(state.range(0));
  for (auto _ : state) {
    auto parsed = korvel::parse_json_keep_last(text);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_KeepLastJsonObject)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The store counts shared references atomically once a second thread ran,
  // as it does in the client.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
