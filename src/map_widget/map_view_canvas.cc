#include "map_widget/map_view_canvas.h"

#include <QEvent>
#include <QPainter>

#include "map_widget/qt_input.h"

namespace korvel::map_widget {

MapViewCanvas::MapViewCanvas(map_view::MapView& view, Publish publish, QWidget* parent)
    : QWidget(parent), view_(view), publish_(std::move(publish)) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void MapViewCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  PainterFrame frame(painter);
  view_.draw(frame, window_bounds(*this));
}

bool MapViewCanvas::event(QEvent* e) {
  auto in = canvas_input(*e, *this);
  if (!in) return QWidget::event(e);
  if (const auto m = event_modifiers(*e); m && *m != state_.modifiers) {
    (void)view_.handle(state_, CanvasInput{input::ModifiersChanged{*m}, in->bounds, in->cursor});
  }
  const Action<map_view::Message> action = view_.handle(state_, *in);
  if (action.message) publish_(*action.message);
  if (action.redraw || action.message) update();
  if (action.captured) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace korvel::map_widget
