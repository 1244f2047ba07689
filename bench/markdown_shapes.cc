// Hostile Markdown in a script widget, as a pane draws it: for each shape,
// the parse on the script thread and then the element built inside a
// scrolling area in a 480 by 600 panel, shown and painted offscreen with
// the program's theme until its document is on the screen. Before the
// documents were bounded each of these held every window for over 30 s.
// Prints one row per shape: the source size, the parse, the longest the
// interface thread was held at once (building, one turn of its loop, or a
// paint), the time until the document was shown, and whether the parse
// and the longest hold stayed within the bound; the exit status is 1 when
// one did not.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <fmt/format.h>

#include "core/widgets/element.h"
#include "core/widgets/markdown.h"
#include "theme/qt_style.h"
#include "theme/theme.h"
#include "ui/app/fonts.h"
#include "ui/script_widgets/element_view.h"
#include "ui/script_widgets/rich_views.h"

namespace {

using Clock = std::chrono::steady_clock;

// The parse may take this long on the script thread, and the interface
// thread may be held this long at once.
constexpr double kBoundMs = 250.0;

struct Shape {
  const char* name;
  std::function<std::string()> make;
};

std::string repeated(std::string_view chunk, std::size_t times) {
  std::string out;
  out.reserve(chunk.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += chunk;
  return out;
}

std::vector<Shape> shapes() {
  return {
      {"200 KB of nested quotes", [] { return repeated("> ", 100'000) + "the deepest line\n"; }},
      {"nested quotes, one a line", [] {
         std::string out;
         for (int i = 1; out.size() < 200'000; ++i) out += repeated(">", i % 500) + " line\n";
         return out;
       }},
      {"a 2,000-column table", [] {
         std::string head = repeated("| col ", 2'000) + "|\n" + repeated("|---", 2'000) + "|\n";
         for (int row = 0; row < 40; ++row) head += repeated("| 12 ", 2'000) + "|\n";
         return head;
       }},
      {"10 MB of text", [] {
         std::string out;
         while (out.size() < 10'000'000) out += "The cold wind blows from the north across the Dragon Coast. ";
         return out;
       }},
      {"100,000 emphasis marks", [] { return repeated("*a* ", 50'000); }},
      {"100,000 unmatched emphasis marks", [] { return repeated("*", 100'000); }},
      {"20,000 paragraphs", [] {
         std::string out;
         for (int i = 0; i < 20'000; ++i) out += fmt::format("Paragraph {} of the room's notes.\n\n", i);
         return out;
       }},
      {"20,000 list items", [] {
         std::string out;
         for (int i = 0; i < 20'000; ++i) out += fmt::format("- item {} <look>\n", i);
         return out;
       }},
  };
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  (void)ui::app::register_embedded_fonts();
  ui::app::apply_default_font();
  const theme::Theme look = theme::korvel();

  std::printf("%-34s %10s %10s %12s %10s  %s\n", "shape", "bytes", "parse ms", "longest hold", "shown ms",
              "within bound");
  bool all_within = true;
  for (const Shape& shape : shapes()) {
    const std::string source = shape.make();
    const auto parse_start = Clock::now();
    widgets::MarkdownNode markdown;
    markdown.document = widgets::intern_markdown(source);
    const double parse_ms = ms_since(parse_start);

    widgets::ScrollableNode scroll;
    scroll.child = std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(markdown)});
    const widgets::ElementNode root{std::move(scroll)};

    const auto shown_start = Clock::now();
    double longest_hold = 0.0;
    const auto held = [&](auto&& work) {
      const auto start = Clock::now();
      work();
      longest_hold = std::max(longest_hold, ms_since(start));
    };
    ui::script_widgets::ViewContext ctx;
    ctx.theme = &look;
    QWidget panel;
    panel.setPalette(theme::application_palette(look));
    panel.resize(480, 600);
    held([&] {
      QWidget* element = ui::script_widgets::build_element(root, ctx);
      element->setParent(&panel);
      element->setGeometry(panel.rect());
      panel.show();
    });
    const auto ready = [&] {
      for (const auto* w : panel.findChildren<QWidget*>()) {
        const auto* view = dynamic_cast<const ui::script_widgets::MarkdownView*>(w);
        if (view != nullptr && !view->ready()) return false;
      }
      return true;
    };
    while (!ready() && ms_since(shown_start) < 60'000.0) held([] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
    held([] { QApplication::processEvents(); });
    held([&] { (void)panel.grab().toImage(); });
    const double shown_ms = ms_since(shown_start);

    const bool within = parse_ms <= kBoundMs && longest_hold <= kBoundMs;
    all_within = all_within && within;
    std::printf("%-34s %10zu %10.1f %12.1f %10.1f  %s\n", shape.name, source.size(), parse_ms, longest_hold, shown_ms,
                within ? "yes" : "NO");
  }
  std::printf("bound: %.0f ms for the parse, and for the longest hold of the interface thread\n", kBoundMs);
  return all_within ? 0 : 1;
}
