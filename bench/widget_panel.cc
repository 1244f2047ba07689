// Script widget panels as a pane draws them, offscreen at 1280 by 720 with
// the program's theme: mounting a 500-element tree until its first paint,
// and a status panel of 20 store-bound gauges and 20 bound labels whose
// values all change every frame, as GMCP vitals at 50 messages a second
// would between two frames. A frame reads the bound cells, applies what
// changed and paints the panel; no script runs for it. Prints the mean and
// the 50th and 99th percentile frame times.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/widgets/element.h"
#include "core/widgets/widget_root.h"
#include "theme/qt_style.h"
#include "theme/theme.h"
#include "ui/script_widgets/widget_layer.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
using widgets::DynProp;
using widgets::Length;

template <class Kind>
widgets::ElementPtr element(Kind kind, std::uint32_t count = 1) {
  return std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(kind), count, 1});
}

widgets::ElementPtr text(std::string content) {
  widgets::TextNode node;
  node.joined = std::move(content);
  return element(std::move(node));
}

std::shared_ptr<const widgets::BoundProp> bound(std::shared_ptr<store::StoreBindingCell> cell, const char* format) {
  auto b = std::make_shared<widgets::BoundProp>();
  b->cell = std::move(cell);
  if (format != nullptr) b->format = format;
  return b;
}

// 100 rows of a label, a gauge, a value and a sign, in a column:
// 501 elements.
widgets::ElementPtr large_tree() {
  widgets::ColumnNode column;
  column.spacing = DynProp<float>::of(2.0F);
  for (int i = 0; i < 100; ++i) {
    widgets::RowNode row;
    row.spacing = DynProp<float>::of(6.0F);
    widgets::ProgressBarNode bar;
    bar.value = DynProp<float>::of(static_cast<float>(i));
    bar.extent = DynProp<Length>::of(Length::fixed(120.0F));
    bar.thickness = DynProp<Length>::of(Length::fixed(6.0F));
    row.children = {text("stat " + std::to_string(i)), element(std::move(bar)), text(std::to_string(i * 7)),
                    text("+")};
    column.children.push_back(element(std::move(row)));
  }
  return element(std::move(column));
}

struct Panel {
  widgets::WidgetRoot root;
  theme::Theme look = theme::korvel();
  QWidget host;
  ui::script_widgets::WidgetLayer* layer = new ui::script_widgets::WidgetLayer(&host);
  QImage frame{1280, 720, QImage::Format_ARGB32_Premultiplied};

  Panel() {
    host.setPalette(theme::application_palette(look));
    host.resize(1280, 720);
    layer->setGeometry(0, 0, 1280, 720);
    host.show();
  }
  void draw() {
    layer->sync(root.snapshot(), 0, look, nullptr, [](widgets::WidgetMessage) {});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    frame.fill(QColor(15, 15, 14));
    host.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
  }
};

void BM_MountA500ElementTreeToFirstPaint(benchmark::State& state) {
  const auto tree = large_tree();
  Panel panel;
  for (auto _ : state) {
    panel.root.insert("{\"kind\":\"user\"}", "big", tree, std::nullopt);
    panel.draw();
  }
  state.counters["elements"] = 1 + 100 * 5;
}
BENCHMARK(BM_MountA500ElementTreeToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TwentyBoundGaugesChangingEveryFrame(benchmark::State& state) {
  Panel panel;
  std::vector<std::shared_ptr<store::StoreBindingCell>> cells;
  widgets::ColumnNode column;
  column.spacing = DynProp<float>::of(4.0F);
  column.padding = DynProp<float>::of(8.0F);
  for (int i = 0; i < 20; ++i) {
    cells.push_back(std::make_shared<store::StoreBindingCell>(store::Node::unsigned_number(50)));
    widgets::RowNode row;
    row.spacing = DynProp<float>::of(6.0F);
    widgets::TextNode label;
    label.parts = {widgets::TextPart{"", bound(cells.back(), "HP {}")}};
    widgets::ProgressBarNode bar;
    bar.value = DynProp<float>::of(bound(cells.back(), nullptr), &widgets::f32_from_value);
    bar.extent = DynProp<Length>::of(Length::fixed(160.0F));
    bar.thickness = DynProp<Length>::of(Length::fixed(10.0F));
    row.children = {element(std::move(label)), element(std::move(bar))};
    column.children.push_back(element(std::move(row)));
  }
  panel.root.insert("{\"kind\":\"user\"}", "vitals", element(std::move(column)), std::nullopt);
  panel.draw();
  std::vector<double> frames;
  std::uint64_t tick = 0;
  for (auto _ : state) {
    ++tick;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      cells[i]->store(store::Node::unsigned_number((tick * 7 + i * 13) % 100));
    }
    const auto t0 = Clock::now();
    panel.draw();
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(frames.begin(), frames.end());
  state.counters["p50_ms"] = frames[frames.size() / 2];
  state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  state.counters["tree_builds"] = static_cast<double>(panel.layer->builds());
}
BENCHMARK(BM_TwentyBoundGaugesChangingEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
