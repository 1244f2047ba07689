/*
 * Builds a pane's bar once from a TitleBarLook and paints its backdrop and icon buttons by hand.
 * The look and the theme colours are read in the constructor only, so a changed title, state or
 * theme takes a new bar. Clicks leave through the callbacks in events_: connection and close as
 * messages for the session, the eye and a left press on the bar as plain calls.
 */
#include "ui/components/session_pane/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "theme/qt_style.h"
#include "ui/view_kit/button.h"

namespace korvel::ui::session_pane {
namespace {

namespace hero = chrome::hero_icons;

constexpr int kIconSize = 11;
constexpr int kIconPadding = 3;
constexpr float kLineHeight = 1.3F;

// The alpha is written on the 0 to 255 scale, as QColor::alpha() gives it and Qt style sheets
// accept it.
QString css(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Plain text keeps a title with markup characters from being shown as rich text. The minimum
// height is 1.3 times the font size, rounded: 13 pixels give 16.9, so 17.
QLabel* title_label(const QString& text, int size, const QColor& color) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(size);
  label->setFont(font);
  label->setMinimumHeight(static_cast<int>(size * kLineHeight + 0.5F));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
  return label;
}

// Takes the margins as top, right, bottom, left, while setContentsMargins wants left first. The
// box becomes the content's parent through the layout.
QWidget* padded(QWidget* content, int top, int right, int bottom, int left) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  layout->addWidget(content);
  return box;
}

}  // namespace

// The PaneTitleBar constructor compares this label with "Disconnect" to choose its message, so the
// two literals have to change together.
QString connection_label(bool connected, bool ever_connected) {
  if (connected) return QStringLiteral("Disconnect");
  return ever_connected ? QStringLiteral("Reconnect") : QStringLiteral("Connect");
}

// Only a reference to the icon is kept, so the icon has to outlive the button.
TitleBarIconButton::TitleBarIconButton(const hero::Icon& icon, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(color) {
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QString::fromUtf8(icon.name.data(), static_cast<qsizetype>(icon.name.size())));
}

// 11 pixels of icon plus 3 of padding on either side make a 17 by 17 button.
QSize TitleBarIconButton::sizeHint() const {
  return {kIconSize + 2 * kIconPadding, kIconSize + 2 * kIconPadding};
}

void TitleBarIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The hover fill goes away while the button is held down, which serves as the pressed look.
  if (underMouse() && !isDown() && isEnabled()) painter.fillRect(rect(), QColor::fromRgbF(1.0F, 1.0F, 1.0F, 0.075F));
  const QSize size(kIconSize, kIconSize);
  painter.drawPixmap(QRect(QPoint(kIconPadding, kIconPadding), size),
                     hero::render(icon_, size, color_, devicePixelRatioF()));
}

// paintEvent reads underMouse(), so entering and leaving each ask for a repaint.
void TitleBarIconButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void TitleBarIconButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

PaneTitleBar::PaneTitleBar(const TitleBarLook& look, const theme::Theme& theme, TitleBarEvents events,
                           QWidget* parent)
    : QWidget(parent),
      look_(look),
      events_(std::move(events)),
      background_(theme::to_qcolor(theme.text.scale_alpha(look.active ? 0.06F : 0.02F))) {
  setObjectName(QStringLiteral("pane-title-bar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(0);

  const QColor icon_color = theme::to_qcolor(theme.text.scale_alpha(0.5F));
  QWidget* title = nullptr;
  if (look.main) {
    auto* text = title_label(look.title, 13, theme::to_qcolor(theme.text.with_alpha(look.active ? 1.0F : 0.45F)));
    text->setObjectName(QStringLiteral("pane-title"));
    title = padded(text, 5, 12, 5, 12);
    title->setObjectName(QStringLiteral("pane-title-chip"));
    title->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the fill off the label inside the chip. The alpha is out of 255: 20 is
    // about 8 percent, 8 about 3.
    title->setStyleSheet(QStringLiteral("#pane-title-chip { background: rgba(255, 255, 255, %1); "
                                        "border-top-left-radius: 6px; border-top-right-radius: 6px; }")
                             .arg(look.active ? 20 : 8));
  } else {
    auto* text = title_label(look.title, 12, theme::to_qcolor(theme.text.with_alpha(0.6F)));
    text->setObjectName(QStringLiteral("pane-title"));
    title = padded(text, 4, 10, 4, 10);
  }
  row->addWidget(title, 0, Qt::AlignVCenter);
  row->addStretch(1);

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(0, 3, 6, 0);
  controls->setSpacing(8);
  if (look.main) {
    // Decided once, when the bar is built, and copied into the handler. "Connect" and "Reconnect"
    // both send Connect.
    const bool disconnect = look.connection == QStringLiteral("Disconnect");
    auto pressed = [this, disconnect] {
      if (disconnect) {
        events_.session(sessions::Disconnect{});
      } else {
        events_.session(sessions::Connect{});
      }
    };
    auto* connection = view_kit::button(look.connection, theme::builtins::button::subtle, {2, 10, 2, 10},
                                        std::move(pressed), 12, QStringLiteral("pane-connection"));
    controls->addWidget(connection, 0, Qt::AlignVCenter);
    auto* close = new TitleBarIconButton(hero::X_MARK, icon_color);
    close->setObjectName(QStringLiteral("pane-close"));
    QObject::connect(close, &QAbstractButton::clicked, this, [this] { events_.session(sessions::Close{}); });
    controls->addWidget(close, 0, Qt::AlignVCenter);
  }
  // The icon shows the present state, not what a click will do: a slashed eye means the pane is
  // hidden now.
  auto* eye = new TitleBarIconButton(look.hidden ? hero::EYE_SLASH : hero::EYE, icon_color);
  eye->setObjectName(QStringLiteral("pane-hide"));
  QObject::connect(eye, &QAbstractButton::clicked, this, [this] { events_.toggle_hidden(); });
  controls->addWidget(eye, 0, Qt::AlignVCenter);
  // The icon buttons were made without a parent; adding their layout to the row makes them
  // children of the bar, which then deletes them.
  row->addLayout(controls);
}

void PaneTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
}

void PaneTitleBar::mousePressEvent(QMouseEvent* event) {
  // The buttons take their own left presses, but a plain QLabel ignores them, so a press on the
  // title text also arrives here and starts a drag.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  if (events_.drag) events_.drag();
}

}  // namespace korvel::ui::session_pane
