// Replaying buffer updates into a terminal buffer with the default limit:
// lines per second, bytes held per line beyond its text for each kind of
// line games send, and how fast held lines are read back for drawing
// (display spans), copying (the selected text of every held line) and
// Tab completion (a word searched in the last 1000 lines).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/session/buffer_update.h"
#include "game_lines.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/terminal/terminal_buffer.h"

namespace {

// Live heap bytes, counted by the replacement operators below.
std::atomic<long long> g_live_bytes{0};

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  g_live_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_live_bytes.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base)), std::memory_order_relaxed);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using korvel::lines::StyleColor;
using korvel::lines::StyledLine;
using korvel::lines::VtSpan;
using korvel::session::BufferUpdate;
using korvel::ui::TerminalBuffer;

constexpr std::size_t kLines = 1'000'000;

// A stream of one-run lines of about 70 bytes, as a MUD sends them, each
// arriving as a fragment and its end.
std::vector<BufferUpdate> make_stream(std::size_t count) {
  std::vector<BufferUpdate> updates;
  updates.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    StyledLine line;
    line.text = "The goblin hits you with a rusty dagger for " + std::to_string(i % 97) + " damage. [" +
                std::to_string(i) + "]";
    line.spans.push_back(VtSpan{{StyleColor::ansi(static_cast<std::uint8_t>(i % 8), false),
                                 StyleColor::default_background()},
                                0,
                                line.text.size()});
    updates.push_back(BufferUpdate::append(korvel::lines::share(std::move(line))));
    updates.push_back(BufferUpdate::end_line());
  }
  return updates;
}

void BM_ReplayIntoDefaultLimit(benchmark::State& state) {
  const auto updates = make_stream(kLines);
  for (auto _ : state) {
    auto buffer = TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines);
    for (const auto& u : updates) korvel::ui::apply_update(buffer, u);
    benchmark::DoNotOptimize(buffer.newest_line());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}
BENCHMARK(BM_ReplayIntoDefaultLimit)->Unit(benchmark::kMillisecond);

// The same replay with the lines of one kind, 80 bytes each.
void BM_ReplayLinesOfKind(benchmark::State& state) {
  constexpr std::size_t kKindLines = 500'000;
  const auto kind = static_cast<bench::LineKind>(state.range(0));
  std::vector<BufferUpdate> updates;
  updates.reserve(kKindLines * 2);
  for (std::size_t i = 0; i < kKindLines; ++i) {
    updates.push_back(BufferUpdate::append(korvel::lines::share(bench::game_line(kind, i))));
    updates.push_back(BufferUpdate::end_line());
  }
  for (auto _ : state) {
    auto buffer = TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines);
    for (const auto& u : updates) korvel::ui::apply_update(buffer, u);
    benchmark::DoNotOptimize(buffer.newest_line());
  }
  state.SetLabel(bench::line_kind_name(kind));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKindLines));
}
BENCHMARK(BM_ReplayLinesOfKind)->DenseRange(0, bench::kLineKinds.size() - 1)->Unit(benchmark::kMillisecond);

// Bytes the buffer holds per line at the limit, beyond the bytes of the
// line's text: the buffer's own slots and everything each held line keeps
// (for a link, its action with the action's text too). The lines arrive
// as the runtime hands them over, and the runtime's references are gone
// before the count, so only what the buffer keeps is counted.
void BM_BytesPerHeldLine(benchmark::State& state) {
  const auto kind = static_cast<bench::LineKind>(state.range(0));
  double overhead = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long long before = g_live_bytes.load();
    double text_bytes = 0;
    {
      auto buffer = TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines);
      for (std::size_t i = 0; i < TerminalBuffer::kDefaultMaxLines * 2; ++i) {
        buffer.extend_line(korvel::lines::share(bench::game_line(kind, i)));
        buffer.close_line();
      }
      // Every game line's text is kLineTextBytes long.
      text_bytes = static_cast<double>(buffer.size() * bench::kLineTextBytes);
      const double held = static_cast<double>(g_live_bytes.load() - before);
      overhead = (held - text_bytes) / static_cast<double>(buffer.size());
    }
    state.ResumeTiming();
  }
  state.SetLabel(bench::line_kind_name(kind));
  state.counters["overhead_bytes_per_line"] = overhead;
}
BENCHMARK(BM_BytesPerHeldLine)
    ->DenseRange(0, bench::kLineKinds.size() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

TerminalBuffer full_buffer(bench::LineKind kind) {
  auto buffer = TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines);
  for (std::size_t i = 0; i < TerminalBuffer::kDefaultMaxLines; ++i) {
    buffer.extend_line(korvel::lines::share(bench::game_line(kind, i)));
    buffer.close_line();
  }
  return buffer;
}

// Display spans built afresh for every held line, as after a palette
// change while scrolling through the whole buffer.
void BM_SpansOfHeldLines(benchmark::State& state) {
  const auto kind = static_cast<bench::LineKind>(state.range(0));
  auto buffer = full_buffer(kind);
  const auto original = korvel::ui::prefs::current();
  std::uint64_t version = original->version;
  for (auto _ : state) {
    state.PauseTiming();
    auto next = std::make_shared<korvel::ui::prefs::TerminalPrefs>(*original);
    next->version = ++version;
    korvel::ui::prefs::detail::publish(next);
    buffer.refresh_styles();
    state.ResumeTiming();
    for (std::uint64_t n = buffer.oldest_line(); n <= buffer.newest_line(); ++n) {
      benchmark::DoNotOptimize(buffer.line_spans(*buffer.line(n)).get());
    }
  }
  korvel::ui::prefs::detail::publish(original);
  state.SetLabel(bench::line_kind_name(kind));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_SpansOfHeldLines)->DenseRange(0, bench::kLineKinds.size() - 1)->Unit(benchmark::kMillisecond);

// The copy text of a selection over every held line.
void BM_CopyHeldLines(benchmark::State& state) {
  const auto kind = static_cast<bench::LineKind>(state.range(0));
  const auto buffer = full_buffer(kind);
  const korvel::ui::PaneSelection all{
      korvel::ui::PaneSelection::Done{{buffer.oldest_line(), 3}, {buffer.newest_line(), 40}}};
  for (auto _ : state) benchmark::DoNotOptimize(buffer.selected_text(all).size());
  state.SetLabel(bench::line_kind_name(kind));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_CopyHeldLines)->DenseRange(0, bench::kLineKinds.size() - 1)->Unit(benchmark::kMillisecond);

// Tab completion of a prefix no held word has: the last 1000 lines read
// through.
void BM_SearchHeldLines(benchmark::State& state) {
  const auto kind = static_cast<bench::LineKind>(state.range(0));
  const auto buffer = full_buffer(kind);
  const std::unordered_set<std::string> skip;
  for (auto _ : state) benchmark::DoNotOptimize(buffer.find_recent_word_by_prefix("zq", skip));
  state.SetLabel(bench::line_kind_name(kind));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_SearchHeldLines)->DenseRange(0, bench::kLineKinds.size() - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
