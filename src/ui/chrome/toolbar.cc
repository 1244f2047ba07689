/*
 * Draws and assembles the title bar. The buttons paint themselves from a status read at paint
 * time, so entering or leaving with the pointer only has to ask for a repaint. Each piece turns a
 * press into a message for the handler it was built with and changes nothing itself. The title bar
 * is put together from the smaller factories for one given state and does not follow later
 * changes: showing a new state takes a newly built bar.
 */
#include "ui/chrome/toolbar.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/builtins.h"
#include "theme/theme.h"

namespace korvel::ui::chrome::toolbar {

namespace {

using theme::builtins::ButtonStatus;

// Icons are drawn in one fixed grey (92 of 255) whatever the state or theme.
const QColor kIconGrey = QColor::fromRgbF(0.3608F, 0.3608F, 0.3608F, 1.0F);
const QColor kIconHover = QColor::fromRgbF(1.0F, 1.0F, 1.0F, 0.075F);

constexpr QMargins kIconPadding(8, 4, 8, 4);   // left, top, right, bottom
constexpr QMargins kTextPadding(10, 4, 10, 4);
constexpr int kTextSize = 14;
constexpr float kLineHeightFactor = 1.3F;
constexpr int kControlsGap = 2;

QColor to_qcolor(const theme::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// A background is either a plain colour or a gradient; the gradient is laid out across the given
// rectangle.
QBrush to_brush(const theme::Background& background, const QRectF& rect) {
  if (const auto* color = std::get_if<theme::Color>(&background)) return QBrush(to_qcolor(*color));
  const auto& gradient = std::get<theme::Gradient>(background);
  // The angle is measured like CSS: 0 points up, clockwise.
  const QPointF centre = rect.center();
  // The angle is in radians. At 0, dx is 0 and dy is minus half the height, so the line runs from
  // the bottom centre to the top centre; at a quarter turn it runs from left to right.
  const qreal dx = std::sin(gradient.angle) * rect.width() / 2;
  const qreal dy = -std::cos(gradient.angle) * rect.height() / 2;
  QLinearGradient linear(centre - QPointF(dx, dy), centre + QPointF(dx, dy));
  for (const auto& stop : gradient.stops) linear.setColorAt(stop.offset, to_qcolor(stop.color));
  return QBrush(linear);
}

ButtonStatus status_of(const QAbstractButton& button) {
  // The order sets the priority: a disabled button never looks pressed or hovered, and one held
  // down under the pointer counts as pressed, not hovered.
  if (!button.isEnabled()) return ButtonStatus::Disabled;
  if (button.isDown()) return ButtonStatus::Pressed;
  if (button.underMouse()) return ButtonStatus::Hovered;
  return ButtonStatus::Active;
}

QFont toolbar_font(const QFont& base) {
  QFont font = base;
  font.setPixelSize(kTextSize);
  return font;
}

// 14 * 1.3 = 18.2, rounded to 18 pixels.
int text_line_height() { return static_cast<int>(std::lround(kTextSize * kLineHeightFactor)); }

void connect_message(QAbstractButton* button, Message message, const Handler& handler) {
  // Reports when the button goes down, not on the completed click. The lambda holds its own copy
  // of the handler, so the caller's may go away, and the button as context ends the connection
  // with its life.
  QObject::connect(button, &QAbstractButton::pressed, button, [handler, message] {
    if (handler) handler(message);
  });
}

}  // namespace

// The icon is kept by reference, so it must outlive the button: pass one of the program-wide
// constants, not a temporary.
IconButton::IconButton(const hero_icons::Icon& icon, int icon_size, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), icon_size_(icon_size) {
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The button shows no text, so the icon's name is what assistive tools can read out.
  setAccessibleName(QString::fromUtf8(icon.name.data(), static_cast<qsizetype>(icon.name.size())));
}

QSize IconButton::sizeHint() const {
  // A 16 pixel icon makes a button 32 wide by 24 high, a 14 pixel one 30 by 22.
  return QSize(icon_size_, icon_size_).grownBy(kIconPadding);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Only hovering has a background of its own; while the button is held down the tint goes away,
  // as the status is then Pressed.
  if (status_of(*this) == ButtonStatus::Hovered) painter.fillRect(rect(), kIconHover);
  const QRect icon_rect(QPoint((width() - icon_size_) / 2, (height() - icon_size_) / 2), QSize(icon_size_, icon_size_));
  // Rendered for the screen's pixel ratio, so the icon stays sharp on dense displays.
  painter.drawPixmap(icon_rect, hero_icons::render(icon_, icon_rect.size(), kIconGrey, devicePixelRatioF()));
}

void IconButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void IconButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

TextButton::TextButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  // Set on the widget itself, so that the size hint measures the text in the same font the
  // painting uses.
  setFont(toolbar_font(font()));
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
  // The height comes from the fixed line height, not the font's own metrics: 18 + 4 + 4 = 26
  // pixels.
  return QSize(fontMetrics().horizontalAdvance(text()), text_line_height()).grownBy(kTextPadding);
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto style = theme::builtins::button::toolbar(theme::korvel(), status_of(*this));
  // A pen is centred on its path, so the shape is drawn in by half the border width: a border of 2
  // moves each side in by 1 and the stroke stays inside the widget.
  const QRectF area = QRectF(rect()).adjusted(style.border.width / 2, style.border.width / 2,
                                              -style.border.width / 2, -style.border.width / 2);
  QPainterPath shape;
  shape.addRoundedRect(area, style.border.radius[0], style.border.radius[0]);
  if (style.background) painter.fillPath(shape, to_brush(*style.background, area));
  if (style.border.width > 0) {
    painter.setPen(QPen(to_qcolor(style.border.color), style.border.width));
    painter.drawPath(shape);
  }
  painter.setPen(to_qcolor(style.text_color));
  painter.drawText(rect().marginsRemoved(kTextPadding), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void TextButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void TextButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

DragArea::DragArea(Handler handler, QWidget* parent) : QWidget(parent), handler_(std::move(handler)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DragArea::mousePressEvent(QMouseEvent* event) {
  // The first press of a double click is reported here too, so DragPressed comes before
  // MaximizePressed.
  if (event->button() == Qt::LeftButton && handler_) handler_(Message::DragPressed);
  event->accept();
}

void DragArea::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click arrives here instead of as a press.
  if (event->button() == Qt::LeftButton && handler_) handler_(Message::MaximizePressed);
  event->accept();
}

IconButton* menu_button(bool menu_open, const Handler& handler, QWidget* parent) {
  auto* button = new IconButton(hero_icons::BARS_3, 16, parent);
  // The open state changes only the tooltip; the icon and the message are the same either way.
  button->setToolTip(menu_open ? QStringLiteral("Hide the toolbar")
                               : QStringLiteral("Show the toolbar: Connect, Automations, Map Editor, Settings"));
  connect_message(button, Message::MenuPressed, handler);
  return button;
}

TextButton* toolbar_button(const QString& label, Message message, const Handler& handler, QWidget* parent) {
  auto* button = new TextButton(label, parent);
  connect_message(button, message, handler);
  return button;
}

IconButton* window_control_button(const hero_icons::Icon& icon, Message message, const Handler& handler,
                                  QWidget* parent) {
  auto* button = new IconButton(icon, 14, parent);
  connect_message(button, message, handler);
  return button;
}

DragArea* drag_area(const Handler& handler, QWidget* parent) { return new DragArea(handler, parent); }

QWidget* window_controls(bool maximized, const Handler& handler, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kControlsGap);
  layout->addWidget(window_control_button(hero_icons::MINUS, Message::MinimizePressed, handler), 0,
                    Qt::AlignVCenter);
  // Only the icon tells maximise from restore: both send the same message, and the receiver has to
  // know which one applies.
  layout->addWidget(window_control_button(maximized ? hero_icons::SQUARE_2_STACK : hero_icons::STOP,
                                          Message::MaximizePressed, handler),
                    0, Qt::AlignVCenter);
  layout->addWidget(window_control_button(hero_icons::X_MARK, Message::ClosePressed, handler), 0, Qt::AlignVCenter);
  row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return row;
}

QWidget* title_bar(const TitleBarState& state, const Handler& handler, QWidget* parent) {
  auto* bar = new QWidget(parent);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(menu_button(state.menu_open, handler));
  if (state.menu_open) {
    layout->addWidget(toolbar_button(QStringLiteral("Connect"), Message::ConnectPressed, handler));
    // These two need an active session; Connect and Settings need only the open menu.
    if (state.has_active_session) {
      layout->addWidget(toolbar_button(QStringLiteral("Automations"), Message::AutomationsPressed, handler));
      layout->addWidget(toolbar_button(QStringLiteral("Map Editor"), Message::MapEditorPressed, handler));
    }
    layout->addWidget(toolbar_button(QStringLiteral("Settings"), Message::SettingsPressed, handler));
  }
  // The only stretch in the bar: the drag area takes the spare width and pushes the window
  // controls to the far end.
  layout->addWidget(drag_area(handler), 1);
  layout->addWidget(window_controls(state.maximized, handler));
  return bar;
}

}  // namespace korvel::ui::chrome::toolbar
