// The main window with a session in it, rendered offscreen and compared with
// a reviewed picture, so that a change to the look shows up in review. Font
// hinting and antialiasing differ a little between machines: a pixel counts
// as different only past a tolerance per channel, and a small share of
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
#include "../../qt_app.h"
#include "theme/qt_style.h"
#include "ui/app/fonts.h"
#include "ui/app/window_look.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/korvel_window/korvel_window_view.h"

namespace korvel::ui::korvel_window {
namespace {

// The comparison is strict, so a channel that is off by exactly 40 still passes and one that is
// off by 41 makes the pixel count.
constexpr int kChannelTolerance = 40;
// The limit is inclusive. For a picture of 800 by 420, which is 336,000 pixels, up to 3,360 may
// differ.
constexpr double kDifferingShare = 0.01;

// Joins the runs into one line of text and records a half-open range of byte offsets for each
// run's colour. The runs "A " and "red dragon" become the text "A red dragon" with the spans 0 to
// 2 and 2 to 12.
lines::SharedStyledLine coloured(std::vector<std::pair<std::string, lines::StyleColor>> runs) {
  lines::StyledLine line;
  for (auto& [text, colour] : runs) {
    lines::Style style;
    style.fg = colour;
    // The span is added before the text grows, because the old length is the run's start.
    line.spans.push_back({style, line.text.size(), line.text.size() + text.size()});
    line.text += text;
  }
  return lines::share(std::move(line));
}

struct Difference {
  double share = 0;
  int worst = 0;
};

// Both pictures need the same size and 32 bits per pixel: the loops follow a's width and height
// and read b at the same places. They must not be empty either, since the share is divided by the
// pixel count.
Difference compare(const QImage& a, const QImage& b) {
  Difference d;
  long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      // A pixel is judged by its worst colour channel. With differences of 0, 45 and 3 the delta
      // is 45, and the pixel counts once. Alpha is left out.
      const int delta = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                  std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
      d.worst = std::max(d.worst, delta);
      if (delta > kChannelTolerance) ++differing;
    }
  }
  d.share = static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
  return d;
}

TEST(MainWindowScreenshot, ASessionWithColouredOutputAPromptAndItsTitleBar) {
  korvel::test::qt_app();
  // The static initialiser runs once per process, so repeating the test doesn't register the fonts
  // again. It comes after qt_app() because Qt's font database needs the application object.
  static const bool fonts_registered = [] {
    (void)app::register_embedded_fonts();
    app::apply_default_font();
    return true;
  }();
  (void)fonts_registered;

  app::Korvel state = app::test::make_state();
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), state.home));
  KorvelWindow& window = state.main_windows.at(1);

  // The id 0 ties the pieces together: the layout's pane and active_session below both name this
  // session by it.
  sessions::ManagedSession session(0, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
  session.profile_name = "hero";
  session.connected = session.ever_connected = true;
  using C = lines::StyleColor;
  TerminalBuffer& buffer = *session.main_buffer;
  for (auto line : {coloured({{"Welcome to the ", C::default_foreground()}, {"Dragon Coast", C::ansi(6, true)}}),
                    coloured({{"A ", C::default_foreground()}, {"red dragon", C::ansi(1, false)},
                              {" circles above the ", C::default_foreground()}, {"green hills", C::ansi(2, false)},
                              {".", C::default_foreground()}}),
                    coloured({{"Exits: ", C::ansi(3, true)}, {"north south", C::ansi(4, true)}}),
                    coloured({{"HP 10/10 ", C::ansi(2, true)}, {"MP 4/9", C::ansi(5, false)}, {"> ", C::default_foreground()}})}) {
    // Closing before each line, not after it, leaves the last one open, which is how a prompt
    // waits for input.
    buffer.close_line();
    buffer.extend_line(line);
  }
  (void)session.input.update(session_input::InputChanged{"look north"}, config::CommandInputBehavior::SelectAll);
  state.sessions.insert(std::move(session));

  window.layout.push_cluster({0, 0});
  window.active_session = 0;
  window.menu_open = true;
  // The view draws the pane grid, not the layout, so the grid is rebuilt after the pane is added.
  window.rebuild_grid();

  const theme::Theme look = app::theme(state, 1);
  KorvelWindowView view([](Message) {});
  view.setPalette(theme::application_palette(look));
  view.setAutoFillBackground(true);
  view.setStyleSheet(theme::application_style_sheet(look));
  view.resize(800, 420);
  view.show();
  // Each round syncs, deletes the replaced widgets and lets layout events run, so a later sync
  // works on the geometry that the earlier one settled.
  for (int i = 0; i < 3; ++i) {
    view.sync(window, state.sessions, {}, look);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // The fixed format is what lets compare() read the scan lines as QRgb values.
  const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);

  const std::filesystem::path golden = std::filesystem::path(KORVEL_FIXTURES_DIR) / "ui" / "main_window_session.png";
  // Only the variable's presence counts, so a value of 0 writes the picture too. The skip keeps
  // such a run from being reported as a passed comparison.
  if (std::getenv("KORVEL_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(shot.save(QString::fromStdString(golden.string())));
    GTEST_SKIP() << "wrote " << golden;
  }
  const QImage expected = QImage(QString::fromStdString(golden.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull()) << "no picture at " << golden;
  const auto actual_path = std::filesystem::temp_directory_path() / "korvel_main_window_session.png";
  // The sizes must agree before compare() may run. The comma expression saves this run's picture
  // and then prints its path; googletest evaluates it only when the check fails, so a passing run
  // leaves no picture behind.
  ASSERT_EQ(shot.size(), expected.size()) << "this run's picture: " << (shot.save(QString::fromStdString(actual_path.string())), actual_path);
  const Difference d = compare(shot, expected);
  EXPECT_LE(d.share, kDifferingShare) << "worst channel difference " << d.worst << "; this run's picture: "
                                      << (shot.save(QString::fromStdString(actual_path.string())), actual_path);
}

}  // namespace
}  // namespace korvel::ui::korvel_window
