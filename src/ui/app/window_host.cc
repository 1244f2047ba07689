/*
 * Keeps one window's widget in step with the application state. sync() picks the view for the
 * window's kind, then updates contents, title and look, while listen() hands the view its event
 * source. Views and the tracker feed answer with messages posted to the application, and an
 * accepted close is reported to it by id.
 */
#include "ui/app/window_host.h"

#include <utility>

#include <QCloseEvent>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/app/application.h"
#include "ui/app/window_views.h"
#include "ui/window/window_tracker_feed.h"

namespace korvel::ui::app {

WindowHost::WindowHost(Application& app, WindowId id, const window_kit::WindowSettings& settings)
    : app_(app), id_(id) {
  // With this off, closing hides the widget and Qt does not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (!settings.decorations) setWindowFlag(Qt::FramelessWindowHint, true);
  resize(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
  setMinimumSize(static_cast<int>(settings.min_size.width), static_cast<int>(settings.min_size.height));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  feed_ = new window::WindowTrackerFeed(this, id, [&app](WindowId window, const window::TrackingEvent& event) {
    app.post(message::WindowTracking{window, event});
  });
}

// The view goes before the widget's own teardown, while its widget is still
// a child here.
WindowHost::~WindowHost() = default;

void WindowHost::sync(const Korvel& state) {
  const WindowKind kind = window_kind(state, id_);
  if (!view_ || kind != kind_) rebuild(kind);
  const theme::Theme look = app::theme(state, id_);
  view_->sync(state, look);
  const QString title = QString::fromStdString(app::title(state, id_));
  if (title != windowTitle()) setWindowTitle(title);
  const QString sheet = theme::application_style_sheet(look);
  const QPalette palette = theme::application_palette(look);
  // Setting a style sheet restyles the whole widget tree, so an unchanged look is skipped.
  if (sheet != sheet_ || palette != palette_) {
    setPalette(palette);
    setAutoFillBackground(true);
    setStyleSheet(sheet);
    sheet_ = sheet;
    palette_ = palette;
  }
}

void WindowHost::listen(const Source* source) {
  std::optional<Source> next;
  if (source != nullptr) next = *source;
  // Compared by value, so an equal source at another address leaves the listeners running.
  if (next == source_) return;
  source_ = std::move(next);
  if (view_) view_->listen(source_ ? &*source_ : nullptr);
}

void WindowHost::closeEvent(QCloseEvent* event) {
  if (view_ && view_->holds_close()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  if (event->isAccepted()) app_.host_closed(id_);
}

void WindowHost::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The callback is emptied before it is called, so a paint that follows from the call does not
  // run it again.
  if (view_ && view_->marks_first_paint() && app_.first_paint_) std::exchange(app_.first_paint_, {})();
}

void WindowHost::rebuild(WindowKind kind) {
  view_.reset();
  kind_ = kind;
  Application& app = app_;
  view_ = make_window_view(kind, {id_, this, [&app](Message m) { app.post(std::move(m)); }});
  layout()->addWidget(view_->widget());
  // listen() skips a source equal to the stored one, so a new view must be given it here.
  view_->listen(source_ ? &*source_ : nullptr);
}

}  // namespace korvel::ui::app
