// Drawing a full 1080p terminal pane of coloured text while lines arrive,
// offscreen: time per frame (each frame takes a few new lines, lays out and
// paints the whole pane).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <string>
#include <vector>

#include "ui/terminal/split_terminal_pane.h"

namespace {

using korvel::lines::StyleColor;
using korvel::lines::StyledLine;
using korvel::lines::VtSpan;

// A line of about 150 characters in six coloured runs, one of them on a
// background.
korvel::lines::SharedStyledLine coloured_line(std::size_t n) {
  StyledLine line;
  static const char* kWords[] = {"The", "goblin", "swings", "its", "rusty", "dagger", "at", "you,", "missing",
                                 "by", "an", "inch;", "the", "torchlight", "flickers", "on", "wet", "stone."};
  for (int run = 0; run < 6; ++run) {
    const std::size_t start = line.text.size();
    for (int w = 0; w < 4; ++w) {
      line.text += kWords[(n * 7 + static_cast<std::size_t>(run * 4 + w)) % std::size(kWords)];
      line.text += ' ';
    }
    const auto fg = StyleColor::ansi(static_cast<std::uint8_t>((n + static_cast<std::size_t>(run)) % 8), run % 2 == 0);
    const auto bg = run == 3 ? StyleColor::ansi(4, false) : StyleColor::default_background();
    // The end is the text size after the run's words, one past its last byte and equal to the next
    // run's start, so the six runs cover the text without gaps.
    line.spans.push_back(VtSpan{{fg, bg}, start, line.text.size()});
  }
  return korvel::lines::share(std::move(line));
}

// Appending and refreshing are timed apart from filling and painting the image; state.range(0) is
// the number of new lines per frame.
void BM_DrawFullHdPaneWhileLinesArrive(benchmark::State& state) {
  auto buffer = korvel::ui::TerminalBuffer::new_with_max_lines(korvel::ui::TerminalBuffer::kDefaultMaxLines);
  std::size_t n = 0;
  // The buffer is filled before timing, so the loop appends to one with a long history; n carries
  // on below to number the incoming lines.
  for (; n < 100000; ++n) {
    buffer.extend_line(coloured_line(n));
    buffer.close_line();
  }
  korvel::ui::SplitTerminalPane pane;
  // The pane is given the buffer's address. The buffer is declared first and so is destroyed after
  // the pane.
  pane.set_buffer(&buffer);
  pane.set_selection_cell(std::make_shared<korvel::ui::PaneSelection>());
  pane.resize(1920, 1080);
  // Lays out the starting contents here, so that the first timed refresh doesn't pay for them.
  pane.refresh();
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const int per_frame = static_cast<int>(state.range(0));
  // New lines are made ahead: the stream's own cost is not the pane's.
  std::vector<korvel::lines::SharedStyledLine> incoming;
  for (std::size_t i = 0; i < 20000; ++i) incoming.push_back(coloured_line(n + i));
  std::size_t next = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration layout{}, paint{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < per_frame; ++i) {
      // The index wraps, so a long run reuses the prepared lines: at 20 a frame, after 1000
      // frames.
      buffer.extend_line(incoming[next++ % incoming.size()]);
      buffer.close_line();
    }
    pane.refresh();
    const auto t1 = Clock::now();
    // DrawChildren alone leaves out the window background, so without this fill the previous
    // frame's pixels could show through. Its cost counts as painting.
    frame.fill(QColor(15, 15, 14));
    pane.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
    paint += Clock::now() - t1;
    layout += t1 - t0;
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["layout_ms"] = ms(layout);
  state.counters["paint_ms"] = ms(paint);
  state.counters["lines_laid_out"] = static_cast<double>(pane.live_pane()->cache().size());
}
BENCHMARK(BM_DrawFullHdPaneWhileLinesArrive)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// One echo as long as a line may be (the cap is 256 KiB) arriving under a
// full pane of ordinary lines: the frame that lays it out and paints it.
// state.range(0) is the line's length in KiB.
void BM_DrawPaneWhenALongLineArrives(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024;
  StyledLine long_line;
  // Whole 63-byte phrases are added until the size is reached, one run each: 16 KiB (16384 bytes)
  // takes 261 phrases, 16443 bytes.
  while (long_line.text.size() < bytes) {
    const std::size_t start = long_line.text.size();
    long_line.text += "the goblin swings its rusty dagger at you, missing by an inch; ";
    long_line.spans.push_back(VtSpan{{StyleColor::ansi(static_cast<std::uint8_t>(start % 7), false),
                                      StyleColor::default_background()},
                                     start, long_line.text.size()});
  }
  const auto shared = korvel::lines::share(std::move(long_line));
  using Clock = std::chrono::steady_clock;
  Clock::duration frame_time{};
  for (auto _ : state) {
    // Each iteration gets a new buffer and pane, already laid out with ordinary lines, so the long
    // line is always new to the pane.
    state.PauseTiming();
    auto buffer = korvel::ui::TerminalBuffer::new_with_max_lines(korvel::ui::TerminalBuffer::kDefaultMaxLines);
    for (std::size_t n = 0; n < 200; ++n) {
      buffer.extend_line(coloured_line(n));
      buffer.close_line();
    }
    korvel::ui::SplitTerminalPane pane;
    pane.set_buffer(&buffer);
    pane.set_selection_cell(std::make_shared<korvel::ui::PaneSelection>());
    pane.resize(1920, 1080);
    pane.refresh();
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    state.ResumeTiming();
    // Measured separately because the benchmark's own time also includes destroying the image,
    // pane and buffer at the end of the iteration.
    const auto t0 = Clock::now();
    buffer.extend_line(shared);
    buffer.close_line();
    pane.refresh();
    frame.fill(QColor(15, 15, 14));
    pane.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
    frame_time += Clock::now() - t0;
  }
  state.counters["frame_ms"] =
      std::chrono::duration<double, std::milli>(frame_time).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawPaneWhenALongLineArrives)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A non-empty
  // value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need a living QApplication, so it is made before any benchmark runs and outlasts them
  // all.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
