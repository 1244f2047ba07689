// A session with a script status panel mounted on its main pane, drawn on
// a real X server and compared with a reviewed picture. Font hinting and
// antialiasing differ a little between machines: a pixel counts as
// different only past a tolerance per channel, and a small share of
// different pixels is accepted.
//
// To accept a new look, run with KORVEL_UPDATE_GOLDEN=1, look at the new
// picture and commit it.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/widget_probes.h"
#include "theme/qt_style.h"
#include "ui/app/fonts.h"
#include "ui/app/window_look.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/korvel_window/korvel_window_view.h"
#include "ui/qt_app.h"

namespace korvel::ui::korvel_window {
namespace {

// The check is strict and uses the largest of the red, green and blue differences: a pixel that is
// off by 40 in one channel still matches, one off by 41 counts as different.
constexpr int kChannelTolerance = 40;
// In a picture of 800 by 420, which has 336000 pixels, up to 3360 may differ.
constexpr double kDifferingShare = 0.01;

using widgets::DynProp;
using widgets::Length;

// Every builder below fills a plain node struct and moves it in here, so the tree is put together
// from the leaves up and a parent holds its children as shared pointers.
template <class Kind>
widgets::ElementPtr element(Kind kind) {
  return std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(kind)});
}

// Without a size the node's own size stays unset; here only the panel's heading passes one.
widgets::ElementPtr text(std::string content, std::optional<float> size = std::nullopt) {
  widgets::TextNode node;
  node.joined = std::move(content);
  if (size) node.size = DynProp<float>::of(*size);
  return element(std::move(node));
}

// The parsed colour is dereferenced unchecked, so `colour` must be a string that parse_css_color
// accepts.
widgets::ElementPtr gauge(std::string name, float value, const char* colour) {
  widgets::ProgressBarNode bar;
  bar.value = DynProp<float>::of(value);
  bar.color = DynProp<widgets::Color>::of(*map::color::parse_css_color(colour));
  bar.extent = DynProp<Length>::of(Length::fixed(160.0F));
  bar.thickness = DynProp<Length>::of(Length::fixed(10.0F));
  // The bar is 10 thick in a box 18 high, so centring leaves 4 above and 4 below it.
  widgets::ContainerNode centred;
  centred.child = element(std::move(bar));
  centred.height = DynProp<Length>::of(Length::fixed(18.0F));
  centred.align_y = widgets::Align::Center;
  widgets::RowNode row;
  row.spacing = DynProp<float>::of(8.0F);
  // The fixed label width makes both bars start at the same x, whatever the width of their names.
  widgets::ContainerNode label;
  label.child = text(std::move(name));
  label.width = DynProp<Length>::of(Length::fixed(24.0F));
  row.children = {element(std::move(label)), element(std::move(centred))};
  return element(std::move(row));
}

widgets::ElementPtr status_panel() {
  widgets::ColumnNode column;
  column.padding = DynProp<float>::of(10.0F);
  column.spacing = DynProp<float>::of(6.0F);
  widgets::ButtonNode flee;
  flee.child = text("Flee");
  flee.variant = widgets::ButtonVariant::Primary;
  // The script function is an empty default one: the button is only drawn here, never pressed.
  flee.on_press = widgets::Callback{"1\x1fmain", std::make_shared<session::ScriptFunction>()};
  column.children = {text("Hero of the Coast", 15.0F), gauge("HP", 72.0F, "#c0392b"), gauge("MP", 40.0F, "#2e86de"),
                     element(std::move(flee))};
  widgets::ContainerNode card;
  card.child = element(std::move(column));
  card.background = DynProp<widgets::Color>::of(*map::color::parse_css_color("rgba(24, 26, 32, 0.92)"));
  // This outer box takes the full width and pushes the card to its end, so the card's background
  // does not stretch across the pane.
  widgets::ContainerNode corner;
  corner.child = element(std::move(card));
  corner.width = DynProp<Length>::of(Length::fill());
  corner.align_x = widgets::Align::End;
  return element(std::move(corner));
}

// Both pictures must have the same non-zero size and four bytes per pixel, because b is read with
// a's width and height and each line is cast to QRgb. Alpha is not compared.
double differing_share(const QImage& a, const QImage& b) {
  long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      // A pixel counts once however many channels differ: (200, 100, 50) against (200, 145, 60)
      // gives deltas 0, 45 and 10, so 45 decides.
      const int delta = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                  std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
      if (delta > kChannelTolerance) ++differing;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

TEST(StatusPanelScreenshot, AStatusPanelOverTheMainPane) {
  // Qt needs its application object before fonts can be registered, and the default font has to be
  // set before the view is built and drawn.
  korvel::test::qt_app();
  (void)app::register_embedded_fonts();
  app::apply_default_font();

  app::Korvel state = app::test::make_state();
  // The reference points into the map, so the layout changes below reach the window that `state`
  // holds.
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), state.home));
  KorvelWindow& window = state.main_windows.at(1);

  sessions::ManagedSession session(0, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
  session.profile_name = "hero";
  session.connected = session.ever_connected = true;
  for (const char* text : {"You stand on the cliffs above the Dragon Coast.", "A cold wind blows from the north.",
                           "Exits: north south"}) {
    lines::StyledLine line;
    line.text = text;
    session.main_buffer->close_line();
    session.main_buffer->extend_line(lines::share(std::move(line)));
  }
  // The session is filled before the next line moves it into `state`; the local object must not be
  // used after that.
  session.widgets.insert(R"({"kind":"user"})", "status", status_panel(), std::nullopt);
  state.sessions.insert(std::move(session));
  window.layout.push_cluster({0, 0});
  window.active_session = 0;
  window.rebuild_grid();

  const theme::Theme look = app::theme(state, 1);
  KorvelWindowView view([](Message) {});
  view.setPalette(theme::application_palette(look));
  view.setAutoFillBackground(true);
  view.setStyleSheet(theme::application_style_sheet(look));
  view.resize(800, 420);
  view.show();
  // Each round ends with a settle, so whatever it changes is picked up by the next sync before the
  // picture is taken.
  for (int i = 0; i < 3; ++i) {
    view.sync(window, state.sessions, {}, look);
    korvel::test::settle(1);
  }
  const QImage shot = korvel::test::screenshot(view);
  // Saved before any comparison, so the failure messages below can point to it. The name is fixed,
  // so each run replaces the last picture.
  const auto actual_path = std::filesystem::temp_directory_path() / "korvel_status_panel.png";
  (void)shot.save(QString::fromStdString(actual_path.string()));

  const std::filesystem::path golden = std::filesystem::path(KORVEL_FIXTURES_DIR) / "ui" / "status_panel_session.png";
  // Only the variable's presence is tested, so even an empty value rewrites the picture. Such a
  // run ends as skipped, not passed.
  if (std::getenv("KORVEL_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(shot.save(QString::fromStdString(golden.string())));
    GTEST_SKIP() << "wrote " << golden;
  }
  // The conversion gives differing_share the pixel layout it reads. A file that fails to load
  // stays a null image, which the next line catches.
  const QImage expected = QImage(QString::fromStdString(golden.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull()) << "no picture at " << golden;
  // This has to stop the test, as differing_share would otherwise read past the smaller picture.
  ASSERT_EQ(shot.size(), expected.size()) << "this run's picture: " << actual_path;
  EXPECT_LE(differing_share(shot, expected), kDifferingShare) << "this run's picture: " << actual_path;
}

}  // namespace
}  // namespace korvel::ui::korvel_window
