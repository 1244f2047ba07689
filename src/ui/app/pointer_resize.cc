/*
 * Resizes a window by watching the application's mouse events from the press on a grip until the
 * button is up. follow_pointer_resize creates the watcher, which records the pointer and geometry
 * at that moment, and each move passes the total travel to resized_geometry. The watcher deletes
 * itself when the drag ends.
 */
#include "ui/app/pointer_resize.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace korvel::ui::app {

using window::ResizeEdge;
namespace {

bool moves_left(ResizeEdge e) {
  return e == ResizeEdge::West || e == ResizeEdge::NorthWest || e == ResizeEdge::SouthWest;
}
bool moves_right(ResizeEdge e) {
  return e == ResizeEdge::East || e == ResizeEdge::NorthEast || e == ResizeEdge::SouthEast;
}
bool moves_top(ResizeEdge e) {
  return e == ResizeEdge::North || e == ResizeEdge::NorthWest || e == ResizeEdge::NorthEast;
}
bool moves_bottom(ResizeEdge e) {
  return e == ResizeEdge::South || e == ResizeEdge::SouthWest || e == ResizeEdge::SouthEast;
}

// Lives while the button is held; installed on the whole application,
// since the moves go to whichever widget took the press.
class PointerResize : public QObject {
 public:
  // The window is the parent, so destroying it in mid-drag destroys the filter too.
  PointerResize(QWidget* window, ResizeEdge edge)
      : QObject(window), window_(window), edge_(edge), anchor_(QCursor::pos()), start_(window->geometry()) {
    setObjectName(QStringLiteral("pointer-resize"));
    qApp->installEventFilter(this);
  }
  ~PointerResize() override {
    if (qApp != nullptr) qApp->removeEventFilter(this);
  }
  PointerResize(const PointerResize&) = delete;
  PointerResize& operator=(const PointerResize&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // deleteLater takes effect only back in the event loop; events that come before then must not
    // resize again.
    if (done_ || window_ == nullptr) return false;
    switch (event->type()) {
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!mouse->buttons().testFlag(Qt::LeftButton)) {
          finish();
          break;
        }
        // A move reaches every widget it passes through; one resize each.
        if (!watched->isWidgetType() || mouse->globalPosition().toPoint() == last_) break;
        last_ = mouse->globalPosition().toPoint();
        // Computed from the starting geometry, not the current one, so travel beyond the minimum
        // size adds no drift when the pointer comes back.
        window_->setGeometry(resized_geometry(start_, last_ - anchor_, edge_, window_->minimumSize()));
        break;
      }
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonPress:
        finish();
        break;
      default:
        break;
    }
    // Nothing is consumed: the widgets still get their events.
    return false;
  }

 private:
  void finish() {
    done_ = true;
    deleteLater();
  }

  QPointer<QWidget> window_;
  ResizeEdge edge_;
  QPoint anchor_;
  QRect start_;
  // Far off any screen, so the first move is not taken for a repeat.
  QPoint last_{-1000000, -1000000};
  bool done_ = false;
};

}  // namespace

QRect resized_geometry(const QRect& start, QPoint travel, ResizeEdge edge, QSize minimum) {
  int left = start.left();
  int top = start.top();
  int right = start.left() + start.width();  // one past the last column
  int bottom = start.top() + start.height();
  const int min_w = std::max(minimum.width(), 1);
  const int min_h = std::max(minimum.height(), 1);
  // Left 100, width 400 and minimum 200: a travel of 250 is held at 300, so the right edge stays
  // at 500.
  if (moves_left(edge)) left = std::min(left + travel.x(), right - min_w);
  if (moves_right(edge)) right = std::max(right + travel.x(), left + min_w);
  if (moves_top(edge)) top = std::min(top + travel.y(), bottom - min_h);
  if (moves_bottom(edge)) bottom = std::max(bottom + travel.y(), top + min_h);
  return {left, top, right - left, bottom - top};
}

void follow_pointer_resize(QWidget* window, ResizeEdge edge) {
  if (window == nullptr) return;
  new PointerResize(window, edge);
}

}  // namespace korvel::ui::app
