// Session store and GMCP producer figures: the cost of one GMCP vitals
// message including the flush that follows its turn (target: under 2 us),
// leaf reads, and a large batch of writes committed by one flush.
//
// The message figures run as 20 short repetitions and print their mean,
// median, spread and least. On a shared virtual machine a repetition that
// meets a busy spell of the host runs up to twice as slow or more; the
// least is the cost with the core to itself. BM_MachineReference
// runs fixed register-only arithmetic the same way. Repetitions of all the
// figures are interleaved at random, so a busy spell falls on all of them
// alike: when the reference's median sits well above its least, the
// machine was busy.

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/oob/gmcp_producer.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace {

using korvel::Json;
using korvel::oob::GmcpProducer;
using korvel::session::IsolateId;
using korvel::store::RuntimeCatalogue;
using korvel::store::ProducerKey;
using korvel::store::SessionStore;
using korvel::store::StorePath;

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Short repetitions, reported as aggregates with the least among them.
void repeated(benchmark::internal::Benchmark* b) {
  b->MinTime(0.05)->Repetitions(20)->ComputeStatistics("min", least)->ReportAggregatesOnly(true);
}

const char* const kVitalKeys[] = {"hp", "maxhp", "mp", "maxmp", "ep", "maxep", "wp", "maxwp", "nl", "bal", "eq", "string"};

// A minute of game time at 50 messages a second; hp and mp drift, so most
// messages differ from the one before (no memo hit).
std::vector<std::string> vitals_stream() {
  std::vector<std::string> out;
  for (int i = 0; i < 3000; ++i) {
    const int hp = 400 + (i * 7) % 50, mp = 100 + (i * 3) % 100;
    out.push_back(fmt::format(
        R"({{"hp":"{}","maxhp":"450","mp":"{}","maxmp":"200","ep":"88","maxep":"100","wp":"64","maxwp":"90","nl":"{}","bal":"1","eq":"{}","string":"H:{}/450 M:{}/200"}})",
        hp, mp, i / 300, i % 2, hp, mp));
  }
  return out;
}

void setup_bindings_and_watchers(SessionStore& store) {
  // 100 bindings: every vital, the vitals object, and 87 elsewhere.
  for (const char* k : kVitalKeys) (void)store.bind(ProducerKey::gmcp(), StorePath{"Char", "Vitals", k});
  (void)store.bind(ProducerKey::gmcp(), StorePath{"Char", "Vitals"});
  for (int i = 0; i < 87; ++i) {
    (void)store.bind(ProducerKey::gmcp(), StorePath{i % 2 ? "Room" : "Char", fmt::format("Other{}", i), "v"});
  }
  // 20 watchers: two on the vitals (per write and per flush), 18 elsewhere.
  (void)store.watch(ProducerKey::gmcp(), StorePath{"Char", "Vitals", "hp"}, IsolateId::main(), 1, true);
  (void)store.watch(ProducerKey::gmcp(), StorePath{"Char", "Vitals"}, IsolateId::main(), 2, false);
  for (int i = 0; i < 18; ++i) {
    (void)store.watch(ProducerKey::gmcp(), StorePath{"Room", fmt::format("W{}", i)}, IsolateId::main(), 3 + i,
                      i % 2 == 0);
  }
}

void BM_GmcpVitalsMessageWithFlush(benchmark::State& state) {
  const auto stream = vitals_stream();
  SessionStore store;
  RuntimeCatalogue catalogue;
  GmcpProducer producer(korvel::oob::make_gmcp_enabled());
  producer.on_enabled(store);
  (void)producer.ingest(store, catalogue, "Room.Info", R"({"num":1,"name":"Square","exits":{"n":2}})");
  (void)store.flush();
  setup_bindings_and_watchers(store);
  std::size_t i = 0, deliveries = 0;
  for (auto _ : state) {
    auto notices = producer.ingest(store, catalogue, "Char.Vitals", stream[i]);
    auto out = store.flush();
    deliveries += out.deliveries.size();
    benchmark::DoNotOptimize(notices);
    benchmark::DoNotOptimize(out);
    if (++i == stream.size()) {
      i = 0;
      (void)store.take_retired();
    }
  }
  state.counters["deliveries/msg"] = benchmark::Counter(static_cast<double>(deliveries) / state.iterations());
}
BENCHMARK(BM_GmcpVitalsMessageWithFlush)->Apply(repeated);

// The same with a viewer subscribed to the catalogue, so every sample is
// also shaped.
void BM_GmcpVitalsMessageWithFlushAndShapes(benchmark::State& state) {
  const auto stream = vitals_stream();
  SessionStore store;
  RuntimeCatalogue catalogue;
  catalogue.set_shapes_wanted(true);
  GmcpProducer producer(korvel::oob::make_gmcp_enabled());
  producer.on_enabled(store);
  setup_bindings_and_watchers(store);
  std::size_t i = 0;
  for (auto _ : state) {
    auto notices = producer.ingest(store, catalogue, "Char.Vitals", stream[i]);
    auto out = store.flush();
    benchmark::DoNotOptimize(out);
    if (++i == stream.size()) i = 0;
  }
}
BENCHMARK(BM_GmcpVitalsMessageWithFlushAndShapes)->Apply(repeated);

// A server repeating identical vitals: the memo serves the converted value.
void BM_GmcpRepeatedVitalsWithFlush(benchmark::State& state) {
  const std::string data = vitals_stream().front();
  SessionStore store;
  RuntimeCatalogue catalogue;
  GmcpProducer producer(korvel::oob::make_gmcp_enabled());
  producer.on_enabled(store);
  setup_bindings_and_watchers(store);
  for (auto _ : state) {
    auto notices = producer.ingest(store, catalogue, "Char.Vitals", data);
    auto out = store.flush();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GmcpRepeatedVitalsWithFlush)->Apply(repeated);

// 10^6 reads of one leaf as a script reads it (head plus own pending writes).
void BM_MillionLeafReads(benchmark::State& state) {
  SessionStore store;
  (void)store.set(ProducerKey::gmcp(), StorePath{"Char", "Vitals"}, *korvel::parse_json(vitals_stream().front()),
                  IsolateId::main(), 0);
  (void)store.flush();
  const StorePath path{"char", "vitals", "HP"};
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      auto v = store.projected(ProducerKey::gmcp(), path, IsolateId::main());
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MillionLeafReads)->Unit(benchmark::kMillisecond);

// 10^5 writes to 1000 distinct keys, then one flush.
void BM_HundredThousandWritesThenFlush(benchmark::State& state) {
  std::vector<StorePath> paths;
  for (int i = 0; i < 1000; ++i) paths.push_back(StorePath{"data", fmt::format("k{}", i)});
  for (auto _ : state) {
    SessionStore store;
    for (int i = 0; i < 100'000; ++i) {
      (void)store.set(ProducerKey::user(), paths[i % 1000], Json(i), IsolateId::main(), 0);
    }
    auto out = store.flush();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_HundredThousandWritesThenFlush)->Unit(benchmark::kMillisecond);

// Fixed work that touches no memory: eight independent chains of integer
// steps, so it runs at the core's full width whenever it has the core.
void BM_MachineReference(benchmark::State& state) {
  std::uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
  const auto step = [](std::uint64_t& x) { x = (x ^ (x >> 3)) + 0x9e3779b97f4a7c15ULL; };
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      step(a), step(b), step(c), step(d), step(e), step(f), step(g), step(h);
    }
    benchmark::DoNotOptimize(a ^ b ^ c ^ d ^ e ^ f ^ g ^ h);
  }
}
BENCHMARK(BM_MachineReference)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  // In the client the store's thread has company, so the library counts
  // shared references with atomic instructions; once a second thread has
  // run, it does so here as well.
  std::thread([] {}).join();
  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
