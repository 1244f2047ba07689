#include "map_widget/map_editor_canvas.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <utility>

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

// A zoom that never reaches the editor (the window dropped it) holds the
// wheel no longer than this.
constexpr auto kUnpaintedZoomPatience = std::chrono::milliseconds(250);

void MapEditorCanvas::refresh() {
  map_editor::Shown now = editor_.shown();
  if (painted_ && map_editor::draws_alike(*painted_, now)) {
    // The next judgement starts from this snapshot: it shares the most
    // with the next one.
    painted_ = std::move(now);
    return;
  }
  update();
}

void MapEditorCanvas::paintEvent(QPaintEvent* event) {
  // A paint of part of the canvas (under a dialog laid over it) vouches
  // for the rest only when the editor shows what it showed before.
  map_editor::Shown now = editor_.shown();
  if (QRegion(rect()).subtracted(event->region()).isEmpty()) painted_ = std::move(now);
  else if (painted_ != now) painted_.reset();
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame frame(painter);
    editor_.draw(frame, state_, window_bounds(*this), cursor_, highlight_, &layers_);
  }
  if (unpainted_scale_ && (editor_.scale == *unpainted_scale_ ||
                           std::chrono::steady_clock::now() - published_at_ > kUnpaintedZoomPatience)) {
    unpainted_scale_.reset();
    if (!held_zoom_.empty() && !release_posted_) {
      // After this paint, not inside it: the zoom's own paint follows.
      release_posted_ = true;
      QTimer::singleShot(0, this, [this] { release_zoom(); });
    }
  }
}

bool MapEditorCanvas::take_zoom(const CanvasInput& input) {
  const auto notches = map_editor::MapEditor::zoom_notches(state_, input);
  if (!notches || !unpainted_scale_) return false;
  held_zoom_.push_back({*notches, input.cursor, input.bounds});
  // A zoom the window dropped is never painted: what waits for it goes
  // out now.
  if (std::chrono::steady_clock::now() - published_at_ > kUnpaintedZoomPatience) {
    unpainted_scale_.reset();
    release_zoom();
  }
  return true;
}

void MapEditorCanvas::release_zoom() {
  release_posted_ = false;
  const std::vector<HeldNotch> held = std::exchange(held_zoom_, {});
  float scale = editor_.scale;
  Vec2 pan = editor_.pan;
  std::optional<map_editor::message::Zoomed> out;
  for (const HeldNotch& n : held) {
    const auto step = map_editor::MapEditor::zoom_step(scale, pan, n.cursor, n.bounds, n.notches);
    if (!step) continue;
    scale = step->scale;
    if (step->pan) pan = *step->pan;
    out = map_editor::message::Zoomed{scale, step->pan || (out && out->pan) ? std::optional<Vec2>(pan) : std::nullopt};
  }
  if (out) zoomed(*out);
  update();
}

// Publishes a message; a zoom among them is held as unpainted until a
// paint shows its scale.
void MapEditorCanvas::zoomed(const map_editor::Message& message) {
  if (const auto* z = std::get_if<map_editor::message::Zoomed>(&message)) {
    unpainted_scale_ = z->scale;
    published_at_ = std::chrono::steady_clock::now();
  }
  publish_(message);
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
  if (take_zoom(*in)) {
    e->accept();
    return true;
  }
  const Action<map_editor::Message> action = editor_.handle(state_, *in);
  if (action.message) zoomed(*action.message);
  setCursor(qt_cursor(editor_.cursor(state_, in->bounds, cursor_)));
  // The new-room ghost follows the cursor.
  if (paints_for<map_editor::message::Hovered>(action) || editor_.tool == EditorTool::AddRoom) update();
  if (action.captured) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace korvel::map_widget
