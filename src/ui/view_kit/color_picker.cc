/*
 * Lets the user pick a colour by dragging on a saturation/value field and a hue strip. A canvas
 * passes its mouse events to its drag object, which turns positions into messages, and these go to
 * the view's handler. The canvases never change the picker state themselves: whoever handles the
 * messages applies them with update() and hands the result back through set_picker(), which
 * repaints. Messages during a drag are uncommitted; the release sends the committed one.
 */
#include "ui/view_kit/color_picker.h"

#include <algorithm>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace korvel::ui::view_kit {

namespace {

QColor to_qcolor(const Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

Color pure_hue(float hue) { return theme::from_hsv({hue, 1.0F, 1.0F}); }

// A hue of 360 is the same red as 0, so stopping just short keeps the right end of the strip
// distinct from the left.
constexpr float kMaxHue = 359.99F;  // the strip never yields 360

}  // namespace

ColorPicker ColorPicker::from_color(const Color& color) {
  const theme::Hsv hsv = theme::to_hsv(color);
  return ColorPicker{hsv.h, hsv.s, hsv.v};
}

Color ColorPicker::color() const { return theme::from_hsv({hue, saturation, value}); }

// The state changes on every message, committed or not, so the view can follow a drag while the
// caller gets a colour only at its end.
std::optional<Color> ColorPicker::update(const ColorPickerMessage& message) {
  bool committed = false;
  if (const auto* sv = std::get_if<SaturationValue>(&message)) {
    saturation = sv->saturation;
    value = sv->value;
    committed = sv->committed;
  } else {
    const auto& h = std::get<Hue>(message);
    hue = h.hue;
    committed = h.committed;
  }
  if (!committed) return std::nullopt;
  return color();
}

void cursor_ring(QPainter& painter, QPointF centre, const Color& color) {
  QPainterPath circle;
  circle.addEllipse(centre, 5.0, 5.0);
  painter.fillPath(circle, to_qcolor(color));
  painter.strokePath(circle, QPen(Qt::white, 1.5));
}

// On a 200 by 140 field the point (50, 35) gives saturation 0.25 and value 0.75, as value grows
// upwards. On a strip 200 wide, x = 100 gives 0.5 * 359.99 = 179.995.
ColorPickerMessage CanvasDrag::message_at(QPointF p, QSizeF size, bool committed) const {
  // Keeps the divisions below defined for a canvas of zero size.
  const double w = std::max(size.width(), 1e-9);
  const double h = std::max(size.height(), 1e-9);
  if (kind_ == Kind::SaturationValueField) {
    return SaturationValue{committed, static_cast<float>(std::clamp(p.x() / w, 0.0, 1.0)),
                           static_cast<float>(std::clamp(1.0 - p.y() / h, 0.0, 1.0))};
  }
  return Hue{committed, static_cast<float>(std::clamp(p.x() / w, 0.0, 1.0)) * kMaxHue};
}

std::optional<ColorPickerMessage> CanvasDrag::press(QPointF p, QSizeF size) {
  // Points on the edge count as inside. A press outside starts no drag, so the moves and release
  // after it report nothing either.
  if (p.x() < 0 || p.y() < 0 || p.x() > size.width() || p.y() > size.height()) return std::nullopt;
  dragging_ = true;
  return message_at(p, size, false);
}

std::optional<ColorPickerMessage> CanvasDrag::move(QPointF p, QSizeF size) const {
  if (!dragging_) return std::nullopt;
  // A drag may leave the canvas; the position then sticks to the nearest edge.
  const QPointF clamped(std::clamp(p.x(), 0.0, size.width()), std::clamp(p.y(), 0.0, size.height()));
  return message_at(clamped, size, false);
}

std::optional<ColorPickerMessage> CanvasDrag::release(std::optional<QPointF> p, QSizeF size) {
  if (!dragging_) return std::nullopt;
  // Cleared before the message is built, so a second release reports nothing.
  dragging_ = false;
  const QPointF at = p ? QPointF(std::clamp(p->x(), 0.0, size.width()), std::clamp(p->y(), 0.0, size.height()))
                       : QPointF(size.width() / 2, size.height() / 2);
  return message_at(at, size, true);
}

// One of the two canvases. It reads picker_ and on_message_ straight from the owning view, which
// is also its parent and so outlives it.
class PickerCanvas : public QWidget {
 public:
  PickerCanvas(ColorPickerView* owner, CanvasDrag::Kind kind, int height)
      : QWidget(owner), owner_(owner), kind_(kind), drag_(kind) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double w = width();
    const double h = height();
    if (w < 1 || h < 1) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorPicker& picker = owner_->picker_;
    if (kind_ == CanvasDrag::Kind::SaturationValueField) {
      // Two layers make the field: white to the pure hue from left to right, then transparent to
      // black from top to bottom. The black must come second to darken the colours below it.
      QLinearGradient across(0, 0, w, 0);
      across.setColorAt(0, Qt::white);
      across.setColorAt(1, to_qcolor(pure_hue(picker.hue)));
      painter.fillRect(QRectF(0, 0, w, h), across);
      QLinearGradient down(0, 0, 0, h);
      down.setColorAt(0, QColor(0, 0, 0, 0));
      down.setColorAt(1, QColor(0, 0, 0, 255));
      painter.fillRect(QRectF(0, 0, w, h), down);
      // The inverse of message_at(): saturation 0.25 and value 0.75 on a 200 by 140 field put the
      // ring at (50, 35).
      cursor_ring(painter, QPointF(picker.saturation * w, (1.0 - picker.value) * h), picker.color());
    } else {
      QLinearGradient hues(0, 0, w, 0);
      // Seven stops about 60 degrees apart, from 0 to kMaxHue. Between such hues only one RGB
      // channel changes, and linearly, so the gradient shows the hues in between correctly.
      for (int k = 0; k <= 6; ++k) {
        hues.setColorAt(k / 6.0, to_qcolor(pure_hue(static_cast<float>(k) / 6.0F * kMaxHue)));
      }
      painter.fillRect(QRectF(0, 0, w, h), hues);
      cursor_ring(painter, QPointF(picker.hue / 360.0 * w, h / 2), pure_hue(picker.hue));
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->ignore();
    publish(drag_.press(event->position(), size()), event);
  }
  void mouseMoveEvent(QMouseEvent* event) override { publish(drag_.move(event->position(), size()), event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->ignore();
    publish(drag_.release(event->position(), size()), event);
  }

 private:
  void publish(const std::optional<ColorPickerMessage>& message, QMouseEvent* event) {
    // No message means no drag is running; the ignored event can go on to the parent.
    if (!message) return event->ignore();
    event->accept();
    if (owner_->on_message_) owner_->on_message_(*message);
  }

  ColorPickerView* owner_;
  CanvasDrag::Kind kind_;
  CanvasDrag drag_;
};

ColorPickerView::ColorPickerView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  field_ = new PickerCanvas(this, CanvasDrag::Kind::SaturationValueField, 140);
  strip_ = new PickerCanvas(this, CanvasDrag::Kind::HueStrip, 14);
  layout->addWidget(field_);
  layout->addWidget(strip_);
}

// Calls no handler, so it can be used while a message is being handled without causing another.
void ColorPickerView::set_picker(const ColorPicker& picker) {
  picker_ = picker;
  field_->update();
  strip_->update();
}

}  // namespace korvel::ui::view_kit
