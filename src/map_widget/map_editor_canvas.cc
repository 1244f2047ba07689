#include "map_widget/map_editor_canvas.h"

#include <QEvent>
#include <QPainter>

#include "map_widget/qt_input.h"

namespace korvel::map_widget {
namespace {

Qt::CursorShape qt_cursor(map_editor::CursorShape shape) {
  using S = map_editor::CursorShape;
  switch (shape) {
    case S::Pointer: return Qt::PointingHandCursor;
    case S::Grabbing: return Qt::ClosedHandCursor;
    case S::Move: return Qt::SizeAllCursor;
    case S::Crosshair: return Qt::CrossCursor;
    case S::ResizeDiagonalDown: return Qt::SizeFDiagCursor;
    case S::ResizeVertical: return Qt::SizeVerCursor;
    case S::ResizeDiagonalUp: return Qt::SizeBDiagCursor;
    case S::ResizeHorizontal: return Qt::SizeHorCursor;
    case S::Default: break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

MapEditorCanvas::MapEditorCanvas(map_editor::MapEditor& editor, theme::Color highlight, Publish publish,
                                 QWidget* parent)
    : QWidget(parent), editor_(editor), highlight_(highlight), publish_(std::move(publish)) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void MapEditorCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  PainterFrame frame(painter);
  editor_.draw(frame, state_, window_bounds(*this), cursor_, highlight_, &layers_);
}

bool MapEditorCanvas::event(QEvent* e) {
  if (e->type() == QEvent::Leave) {
    cursor_.reset();
    update();
  }
  auto in = canvas_input(*e, *this);
  if (!in) return QWidget::event(e);
  if (const auto m = event_modifiers(*e); m && *m != state_.modifiers) {
    (void)editor_.handle(state_, CanvasInput{input::ModifiersChanged{*m}, in->bounds, in->cursor});
  }
  if (in->cursor) cursor_ = in->cursor;
  const Action<map_editor::Message> action = editor_.handle(state_, *in);
  if (action.message) publish_(*action.message);
  setCursor(qt_cursor(editor_.cursor(state_, in->bounds, cursor_)));
  // The new-room ghost follows the cursor.
  if (action.redraw || action.message || editor_.tool == EditorTool::AddRoom) update();
  if (action.captured) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace korvel::map_widget
