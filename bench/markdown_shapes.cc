// Hostile Markdown in a script widget, as a pane draws it: for each shape,
// the parse on the script thread and then, on the interface thread, the
// element built inside a scrolling area in a 480 by 600 panel, shown and
// painted offscreen with the program's theme. Before the documents were
// bounded each of these held every window for over 30 s. Prints one row
// per shape: the source size, the parse, the first paint, and whether the
// whole stayed within the bound; the exit status is 1 when one did not.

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

namespace {

using Clock = std::chrono::steady_clock;

// A widget's document may cost the interface this much, parse included.
constexpr double kBoundMs = 250.0;

struct Shape {
  const char* name;
  std::function<std::string()> make;
};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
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
  (void)ui::app::register_embedded_fonts();
  ui::app::apply_default_font();
  const theme::Theme look = theme::korvel();

  std::printf("%-34s %10s %10s %12s  %s\n", "shape", "bytes", "parse ms", "paint ms", "within bound");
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

    const auto paint_start = Clock::now();
    ui::script_widgets::ViewContext ctx;
    ctx.theme = &look;
    QWidget panel;
    panel.setPalette(theme::application_palette(look));
    panel.resize(480, 600);
    QWidget* element = ui::script_widgets::build_element(root, ctx);
    element->setParent(&panel);
    element->setGeometry(panel.rect());
    panel.show();
    QApplication::processEvents();
    (void)panel.grab().toImage();
    const double paint_ms = ms_since(paint_start);

    const bool within = parse_ms + paint_ms <= kBoundMs;
    all_within = all_within && within;
    std::printf("%-34s %10zu %10.1f %12.1f  %s\n", shape.name, source.size(), parse_ms, paint_ms,
                within ? "yes" : "NO");
  }
  std::printf("bound: %.0f ms for parse and first paint together\n", kBoundMs);
  return all_within ? 0 : 1;
}
