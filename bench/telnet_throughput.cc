// Bytes per second through the telnet layer, the escape-sequence processor
// and line building, on generated game output: colour-heavy (an SGR change
// every few bytes) and plain text. Also counts heap allocations per KiB and
// per posted line.
//
// Targets, on one core of a quiet machine: at least 200 MB/s on plain text
// and 100 MB/s on colour-heavy text; nothing allocated per byte, and at most
// one allocation per finished line from line building (the line, its text,
// runs and links share one block). Whatever the action queue allocates
// shows up here too.

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "core/session/action_sender.h"
#include "core/telnet/escape_text_processor.h"
#include "core/telnet/telnet_bridge.h"
#include "core/telnet/telnet_codes.h"
#include "core/telnet/telnet_machine.h"

namespace {

using namespace korvel;

constexpr std::size_t kCorpusBytes = 8 * 1024 * 1024;
constexpr std::size_t kChunk = 65'536;

std::string prompt_mark() { return std::string{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kGa)}; }

std::string colour_corpus() {
  static const char* const kWords[] = {"The", "goblin", "hits", "you", "with", "a", "rusty", "blade", "for", "12"};
  std::string out;
  std::size_t n = 0;
  while (out.size() < kCorpusBytes) {
    for (int w = 0; w < 10; ++w) {
      out += "\x1b[";
      out += std::to_string(30 + (n++ % 8));
      if (n % 3 == 0) out += ";1";
      if (n % 7 == 0) out += ";48;5;" + std::to_string(n % 256);
      out += 'm';
      out += kWords[(n + w) % 10];
      out += ' ';
    }
    out += "\x1b[0m\r\n";
    if (n % 200 == 0) out += "\x1b[32m<100hp 50mp>\x1b[0m " + prompt_mark();
  }
  return out;
}

std::string plain_corpus() {
  std::string out;
  std::size_t n = 0;
  while (out.size() < kCorpusBytes) {
    out += "You are standing in a small clearing. Paths lead north and east; a stream runs south.\r\n";
    if (++n % 20 == 0) out += "<100hp 50mp> " + prompt_mark();
  }
  return out;
}

// Not inlined, so that a profiler can tell it from building the corpus.
[[gnu::noinline]] void run_corpus(benchmark::State& state, const std::string& corpus) {
  auto [sender, receiver] = session::make_action_channel();
  auto text = telnet::make_escape_text_processor(sender, nullptr);
  telnet::TelnetBridge bridge(*text, sender, nullptr);
  telnet::TelnetMachine machine;
  std::size_t lines = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const auto before = g_allocations.load(std::memory_order_relaxed);
    for (std::size_t at = 0; at < corpus.size(); at += kChunk) {
      machine.answers().clear();
      machine.feed(std::string_view(corpus).substr(at, kChunk), bridge);
      text->end_of_read();
      while (auto action = receiver.try_receive()) {
        if (action->get_if<session::RuntimeAction::IncomingLine>() ||
            action->get_if<session::RuntimeAction::PartialLine>()) {
          ++lines;
        }
      }
    }
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  const auto total = static_cast<double>(corpus.size()) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["allocs_per_KiB"] = static_cast<double>(allocations) / (total / 1024.0);
  state.counters["allocs_per_line"] =
      lines == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(lines);
}

void BM_ColourHeavy(benchmark::State& state) {
  static const auto corpus = colour_corpus();
  run_corpus(state, corpus);
}
BENCHMARK(BM_ColourHeavy)->Unit(benchmark::kMillisecond);

void BM_PlainText(benchmark::State& state) {
  static const auto corpus = plain_corpus();
  run_corpus(state, corpus);
}
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);

// The telnet machine alone, text passed through untouched.
void BM_TelnetMachineOnly(benchmark::State& state) {
  static const auto corpus = plain_corpus();
  struct NullSink : telnet::TelnetSink {
    void on_data(std::string_view b) override { benchmark::DoNotOptimize(b.data()); }
    void on_prompt() override {}
    void on_option(std::string&, bool, std::uint8_t, bool) override {}
    void on_subnegotiation(std::string&, std::uint8_t, std::string_view) override {}
  } sink;
  telnet::TelnetMachine machine;
  for (auto _ : state) {
    for (std::size_t at = 0; at < corpus.size(); at += kChunk) {
      machine.feed(std::string_view(corpus).substr(at, kChunk), sink);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size() * state.iterations()));
}
BENCHMARK(BM_TelnetMachineOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
