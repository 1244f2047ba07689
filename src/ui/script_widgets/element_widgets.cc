/*
 * Draws small widgets by hand with QPainter and keeps what they show in plain fields: a setter
 * compares, stores and asks for a repaint, and the paint event reads the fields back. The stack
 * has no Qt layout, so it sizes and places its layers itself whenever it is resized or a layer
 * asks for room. The button derives one status from its action, press and hover state, and passes
 * it to the style function both for the label's colour and for painting.
 */
#include "ui/script_widgets/element_widgets.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/qt_style.h"
#include "ui/script_widgets/element_view.h"

namespace korvel::ui::script_widgets {
namespace {

// A gradient is reduced to the colour of its first stop, so one running from red to blue paints
// plain red. No background, or a gradient without stops, gives transparent.
QColor background_color(const std::optional<theme::Background>& b) {
  if (!b) return Qt::transparent;
  if (const auto* c = std::get_if<theme::Color>(&*b)) return theme::to_qcolor(*c);
  const auto& stops = std::get<theme::Gradient>(*b).stops;
  return stops.empty() ? QColor(Qt::transparent) : theme::to_qcolor(stops.front().color);
}

}  // namespace

// setParent hides a widget, so the child has to be shown again. The pointer then stays in layers_
// for good, so a layer must live as long as the stack.
void StackWidget::add(QWidget* child) {
  child->setParent(this);
  layers_.push_back(child);
  child->show();
  child->raise();
  updateGeometry();
}

// Takes the largest width and the largest height separately: layers of 100x30 and 40x80 give
// 100x80. An empty stack hints 0x0.
QSize StackWidget::sizeHint() const {
  QSize hint(0, 0);
  for (const QWidget* w : layers_) hint = hint.expandedTo(w->sizeHint().expandedTo(w->minimumSize()));
  return hint;
}

// Without a layout, a child's updateGeometry() arrives here as a LayoutRequest. The layers are
// placed again, and updateGeometry() passes the request on, since the stack's own hint may have
// changed with the child's.
bool StackWidget::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    place();
    updateGeometry();
  }
  return QWidget::event(event);
}

void StackWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void StackWidget::place() {
  for (QWidget* w : layers_) {
    // A hint of 50 with a minimum of 80 becomes 80; a hint of 200 with a maximum of 120 becomes
    // 120.
    QSize hint = w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    // A layer that does not fill keeps its own size even where the area is
    // smaller: it is cut at the edge rather than squeezed out of shape.
    const int width = fills_width(w) ? this->width() : hint.width();
    const int height = fills_height(w) ? this->height() : hint.height();
    w->setGeometry(0, 0, width, height);
  }
}

void PanelWidget::set_background(std::optional<QColor> color) {
  if (color == background_) return;
  background_ = color;
  update();
}

void PanelWidget::paintEvent(QPaintEvent*) {
  if (!background_) return;
  QPainter p(this);
  p.fillRect(rect(), *background_);
}

void BarWidget::set_reading(float min, float max, float value) {
  if (min == min_ && max == max_ && value == value_) return;
  min_ = min;
  max_ = max;
  value_ = value;
  update();
}

void BarWidget::set_colors(QColor track, QColor bar) {
  if (track == track_ && bar == bar_) return;
  track_ = track;
  bar_ = bar;
  update();
}

QSize BarWidget::sizeHint() const { return vertical_ ? QSize(30, 100) : QSize(100, 30); }

void BarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), track_);
  const float span = max_ - min_;
  // On a range of 0 to 200, a value of 50 gives a share of 0.25; values outside the range stop at
  // its ends. An empty or reversed range draws a full bar, which also avoids dividing by zero.
  const float share = span > 0.0F ? std::clamp((value_ - min_) / span, 0.0F, 1.0F) : 1.0F;
  if (vertical_) {
    // Grows from the bottom edge: at a height of 100 and a share of 0.25, the fill is 25 high and
    // starts at y = 75.
    const int h = static_cast<int>(std::lround(share * static_cast<float>(height())));
    p.fillRect(QRect(0, height() - h, width(), h), bar_);
  } else {
    p.fillRect(QRect(0, 0, static_cast<int>(std::lround(share * static_cast<float>(width()))), height()), bar_);
  }
}

ButtonWidget::ButtonWidget(const theme::Theme& theme, Style style, std::function<void()> pressed, QWidget* parent)
    : QWidget(parent), theme_(theme), style_(style), pressed_(std::move(pressed)) {
  setAttribute(Qt::WA_Hover);
  if (pressed_) setCursor(Qt::PointingHandCursor);
  restyle();
}

// The order decides: a button without an action stays disabled even under the pointer, and a press
// outranks hovering.
theme::builtins::ButtonStatus ButtonWidget::status() const {
  using S = theme::builtins::ButtonStatus;
  if (!pressed_) return S::Disabled;
  if (down_) return S::Pressed;
  return hovered_ ? S::Hovered : S::Active;
}

void ButtonWidget::restyle() {
  const auto look = style_(theme_, status());
  const QColor text = theme::to_qcolor(look.text_color);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, text);
  setPalette(pal);
  // Under a style sheet the palette does not reach the label inside.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (marked_own_colours(w)) continue;
    QPalette own = w->palette();
    own.setColor(QPalette::WindowText, text);
    w->setPalette(own);
  }
  update();
}

bool ButtonWidget::event(QEvent* event) {
  // The label comes after the button is made, and a polish for a new place
  // in the window undoes its colours.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Show) restyle();
  return QWidget::event(event);
}

void ButtonWidget::paintEvent(QPaintEvent*) {
  const auto look = style_(theme_, status());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the box shrinks by half the border width to keep the whole
  // stroke inside the widget: a border of 2 insets by 1.
  const float inset = look.border.width / 2.0F;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  path.addRoundedRect(box, look.border.radius[0], look.border.radius[0]);
  p.fillPath(path, background_color(look.background));
  if (look.border.width > 0.0F) {
    p.setPen(QPen(theme::to_qcolor(look.border.color), look.border.width));
    p.drawPath(path);
  }
}

void ButtonWidget::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  restyle();
  QWidget::enterEvent(event);
}

void ButtonWidget::leaveEvent(QEvent* event) {
  hovered_ = false;
  // A release that comes after the pointer has left finds down_ false and reports nothing.
  down_ = false;
  restyle();
  QWidget::leaveEvent(event);
}

void ButtonWidget::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  down_ = true;
  restyle();
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // down_ is set only when there is an action, so testing it also guarantees that pressed_ can be
  // called below.
  if (event->button() != Qt::LeftButton || !down_) return;
  down_ = false;
  restyle();
  // One press per click, and only a release over the button.
  if (rect().contains(event->position().toPoint())) pressed_();
}

ModalWidget::ModalWidget(QColor backdrop, std::function<void()> dismissed, QWidget* parent)
    : QWidget(parent), backdrop_(backdrop), dismissed_(std::move(dismissed)) {}

void ModalWidget::set_backdrop(QColor backdrop) {
  if (backdrop == backdrop_) return;
  backdrop_ = backdrop;
  update();
}

void ModalWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), backdrop_);
}

// Accepting the press keeps it from passing to the parent widget; dismissing waits for the
// release.
void ModalWidget::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ModalWidget::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && dismissed_) dismissed_();
}

}  // namespace korvel::ui::script_widgets
