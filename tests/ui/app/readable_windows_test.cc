// Every window's text can be read: at its default size and at its smallest,
// each shown label stands out from what is behind it and has the room its
// text takes. KORVEL_WINDOW_SHOTS=<dir> also saves each window's picture
// there, to look at.

#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

using ReadableWindowsTest = korvel::test::TempHome;

double luminance(QRgb c) { return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255.0; }

// The largest brightness difference between a pixel of the label's picture
// and the window's picture just left of the label, its background.
double contrast(QWidget* window, const QImage& shot, QLabel* label) {
  const QPoint at = label->mapTo(window, QPoint(0, 0));
  const QRect area(at, label->size());
  const QRgb behind = shot.pixel(std::max(area.left() - 1, 0), std::clamp(area.center().y(), 0, shot.height() - 1));
  double most = 0;
  for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), shot.height() - 1); ++y) {
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), shot.width() - 1); ++x) {
      most = std::max(most, std::abs(luminance(shot.pixel(x, y)) - luminance(behind)));
    }
  }
  return most;
}

// The problems of one window at its present size, as readable lines.
std::vector<std::string> check(QWidget* window, const std::string& name) {
  QApplication::processEvents();
  const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* dir = std::getenv("KORVEL_WINDOW_SHOTS")) {
    shot.save(QStringLiteral("%1/%2-%3x%4.png")
                  .arg(QString::fromUtf8(dir), QString::fromStdString(name))
                  .arg(window->width())
                  .arg(window->height()));
  }
  std::vector<std::string> problems;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty() || !label->pixmap().isNull()) continue;
    const std::string text = label->text().toStdString();
    const std::string where = name + " " + std::to_string(window->width()) + "x" + std::to_string(window->height());
    if (contrast(window, shot, label) < 0.3) problems.push_back(where + ": \"" + text + "\" does not stand out");
    const QFontMetrics metrics(label->font());
    const int widest = label->wordWrap() ? 0 : metrics.horizontalAdvance(label->text());
    const int needed_height = label->wordWrap() ? label->heightForWidth(label->contentsRect().width()) : metrics.height();
    if (label->contentsRect().width() < widest || label->contentsRect().height() < needed_height) {
      problems.push_back(where + ": \"" + text + "\" is clipped");
    }
    // A wrapped line of a few words has the width to stay on one line.
    if (label->wordWrap() && !text.empty() && text.size() < 60 &&
        label->height() > metrics.height() * 3 / 2 && label->width() < metrics.horizontalAdvance(label->text())) {
      problems.push_back(where + ": \"" + text + "\" wraps in a box too narrow for it");
    }
  }
  return problems;
}

TEST_F(ReadableWindowsTest, EveryWindowsTextIsReadableAtItsDefaultAndSmallestSize) {
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  Application app(korvel_home());
  std::vector<std::string> problems;
  int step = 0;
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&] {
    const Korvel* state = app.state();
    if (state == nullptr || state->main_windows.empty()) return;
    if (step == 0) {
      app.post(message::OpenSettings{});
      app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
      app.post(message::OpenMapEditor{nullptr, std::make_shared<const std::string>("mud")});
      step = 1;
      return;
    }
    if (state->settings_windows.empty() || state->automations_windows.empty() || state->map_editor_windows.empty()) {
      return;
    }
    poll->stop();
    std::vector<std::pair<WindowId, std::string>> windows{{state->main_windows.begin()->first, "main"},
                                                          {state->settings_windows.begin()->first, "settings"},
                                                          {state->automations_windows.begin()->first, "automations"},
                                                          {state->map_editor_windows.begin()->first, "map-editor"}};
    for (const auto& [id, name] : windows) {
      QWidget* window = app.window_widget(id);
      for (const QSize size : {window->size(), window->minimumSize()}) {
        window->resize(size);
        for (auto& p : check(window, name)) problems.push_back(std::move(p));
      }
    }
    step = 2;
    app.close_all_windows();
  });
  poll->start(5);
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(step, 2);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace korvel::ui::app
