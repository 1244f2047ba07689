/*
 * Hosts a MapView in a Qt widget: input events are translated, handled by the view and published
 * as messages, and painting is passed on to its draw. Since edits to the map arrive without an
 * input event, a timer compares the current area with the one last painted and repaints when they
 * differ.
 */
#include "map_widget/map_view_canvas.h"

#include <QEvent>
#include <QPainter>

#include "cloud/mapper/atlas_cache.h"
#include "map_widget/qt_input.h"

namespace korvel::map_widget {

namespace {

// Often enough that an edit reads as shown at once, rarely enough to cost
// nothing: a look is one lookup in the snapshot.
constexpr std::chrono::milliseconds kEditWatch{100};

}  // namespace

MapViewCanvas::MapViewCanvas(map_view::MapView& view, Publish publish, QWidget* parent)
    : QWidget(parent), view_(view), publish_(std::move(publish)) {
  // Without tracking, Qt sends moves only while a button is down, and hovering would go unnoticed.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  watch_.setInterval(kEditWatch);
  connect(&watch_, &QTimer::timeout, this, [this] { look_for_edits(); });
}

mapper::AreaPtr MapViewCanvas::shown_area() const { return view_.mapper.get_current_atlas()->get_area(view_.area); }

void MapViewCanvas::look_for_edits() {
  if (shown_area() != painted_) update();
}

void MapViewCanvas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watch_.start();
}

void MapViewCanvas::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  watch_.stop();
}

void MapViewCanvas::paintEvent(QPaintEvent*) {
  // Recorded before drawing: if a newer snapshot arrives in between, the next look finds a
  // difference and repaints instead of missing the edit.
  painted_ = shown_area();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  PainterFrame frame(painter);
  view_.draw(frame, window_bounds(*this));
}

bool MapViewCanvas::event(QEvent* e) {
  auto in = canvas_input(*e, *this);
  if (!in) return QWidget::event(e);
  // Modifiers can change while another widget has the focus, so the state is brought up to date
  // before the event that relies on them.
  if (const auto m = event_modifiers(*e); m && *m != state_.modifiers) {
    (void)view_.handle(state_, CanvasInput{input::ModifiersChanged{*m}, in->bounds, in->cursor});
  }
  const Action<map_view::Message> action = view_.handle(state_, *in);
  if (action.message) publish_(*action.message);
  if (paints_for<map_view::message::Hovered>(action)) update();
  if (action.captured) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace korvel::map_widget
