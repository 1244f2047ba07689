/*
 * Draws the layers that lie over a session pane: a toast, a dialog that asks before a link is
 * followed, and a dimming mark for a hidden pane. The toast and the dialog report presses through
 * their SessionSink and do not act on them. The dialog's texts are fixed when it is built, and
 * `show_flags` then brings its checkboxes in line with the state. The toast is filled by
 * `show_toast` and positioned by `place`, which measures the current content and so belongs after
 * it.
 */
#include "ui/components/session_pane/overlays.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/chrome/hero_icons.h"
#include "ui/view_kit/button.h"

namespace korvel::ui::session_pane {
namespace {

constexpr qsizetype kLinkShownWhole = 180;
// Twice this must not exceed `kLinkShownWhole`, or the two ends of a shortened link could overlap.
constexpr qsizetype kLinkKeptEachEnd = 90;
constexpr int kToastInset = 20;
constexpr int kDialogMaxWidth = 560;

QString css(const QColor& c) {
  // The alpha is written as 0 to 255, the range of QColor::alpha, so an opaque colour ends in 255.
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString css(const theme::Background& background) {
  if (const auto* c = std::get_if<theme::Color>(&background)) return css(theme::to_qcolor(*c));
  // A gradient is reduced to the colour of its first stop, as one flat colour; a gradient without
  // stops gives no background at all.
  const auto& stops = std::get<theme::Gradient>(background).stops;
  return stops.empty() ? QStringLiteral("transparent") : css(theme::to_qcolor(stops.front().color));
}

void set_pixel_size(QWidget* widget, int size) {
  QFont font = widget->font();
  font.setPixelSize(size);
  widget->setFont(font);
}

QLabel* label(const QString& text, int size) {
  auto* l = new QLabel(text);
  // By default QLabel guesses whether its text is rich text. Link and toast texts are shown as
  // they are, so a "<b>" in them appears as typed.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  set_pixel_size(l, size);
  return l;
}

// Presses inside the dialog box stay there, so they never cancel.
class DialogBox : public QWidget {
 public:
  // A subclass of QWidget does not paint a style sheet's background by itself; this attribute
  // makes it do so.
  DialogBox() { setAttribute(Qt::WA_StyledBackground); }

 protected:
  // Qt hands an unaccepted press on to the parent widget, here the backdrop, where a left press
  // sends CancelLink.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

QPushButton* dialog_button(const QString& text, view_kit::ButtonLook look, std::function<void()> pressed) {
  return view_kit::button(text, look, {4, 14, 4, 14}, std::move(pressed), 13);
}

QCheckBox* checkbox(const QString& text, std::function<void(bool)> toggled) {
  // Qt takes a single '&' in a button's text as a shortcut mark, so it is doubled: "a&b" becomes
  // "a&&b" and shows as "a&b".
  auto* box = new QCheckBox(QString(text).replace('&', QStringLiteral("&&")));
  set_pixel_size(box, 13);
  box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 8px; } QCheckBox::indicator { width: 15px; height: 15px; }"));
  // `toggled` fires on changes made by code as well as by the user, which is why `show_flags`
  // blocks signals. With the box as context, the connection ends when the box goes.
  QObject::connect(box, &QCheckBox::toggled, box, std::move(toggled));
  return box;
}

}  // namespace

std::string shorten_link_text(std::string_view text) {
  // Counts whole code points, not bytes or UTF-16 units, so a cut cannot fall inside a character's
  // encoding.
  const QList<uint> chars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
  // 180 characters pass unchanged. A text of 300 keeps its first and last 90 around an ellipsis,
  // 181 characters in all, so both ends of a long link stay in view.
  if (chars.size() <= kLinkShownWhole) return std::string(text);
  const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), kLinkKeptEachEnd);
  const QString tail = QString::fromUcs4(
      reinterpret_cast<const char32_t*>(chars.constData() + chars.size() - kLinkKeptEachEnd), kLinkKeptEachEnd);
  return (head + QChar(0x2026) + tail).toStdString();
}

ToastLayer::ToastLayer(const theme::Theme& theme, SessionSink sink, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink)), text_(label({}, 13)) {
  setObjectName(QStringLiteral("session-toast"));
  setAttribute(Qt::WA_StyledBackground);
  // The rules name the object, so the border and background apply to the toast and are not picked
  // up by the label or button inside it. The first radius serves for all four corners.
  setStyleSheet(QStringLiteral("#session-toast { background: %1; border: %2px solid %3; border-radius: %4px; }"
                               "#session-toast QLabel { color: %5; background: transparent; }")
                    .arg(css(theme.toast_background))
                    .arg(theme.toast_border.width)
                    .arg(css(theme::to_qcolor(theme.toast_border.color)))
                    .arg(theme.toast_border.radius[0])
                    .arg(css(theme::to_qcolor(theme.text))));
  // `label` turns wrapping on; a toast starts on one line, and `place` decides whether it has to
  // wrap.
  text_->setWordWrap(false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(12);
  row->addWidget(text_, 0, Qt::AlignVCenter);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(theme::to_qcolor(theme.toast_shadow.color));
  shadow->setOffset(theme.toast_shadow.offset_x, theme.toast_shadow.offset_y);
  shadow->setBlurRadius(theme.toast_shadow.blur_radius);
  setGraphicsEffect(shadow);
}

void ToastLayer::show_toast(const sessions::SessionToast& toast) {
  const QString text = QString::fromStdString(toast.text);
  if (text_->text() != text) text_->setText(text);
  if (toast.button) {
    // The button is built once and then reused by later toasts. Its handler sends the same
    // ToastAction whatever the label says, so only the label needs updating.
    if (button_ == nullptr) {
      button_ = view_kit::button(
          {}, theme::builtins::button::primary, {4, 10, 4, 10},
          [this] {
            if (sink_) sink_(sessions::ToastAction{});
          },
          13, QStringLiteral("session-toast-action"));
      layout()->addWidget(button_);
      layout()->setAlignment(button_, Qt::AlignVCenter);
    }
    const QString label = QString::fromStdString(toast.button->label).replace('&', QStringLiteral("&&"));
    if (button_->text() != label) button_->setText(label);
  } else if (button_ != nullptr) {
    // Later: the press that took the old toast may still be in its handler.
    button_->hide();
    button_->deleteLater();
    // Cleared so that the next toast with a button builds a new one and does not touch the one
    // about to be deleted.
    button_ = nullptr;
  }
  adjustSize();
}

void ToastLayer::place(const QRect& area) {
  // The inset is kept on both sides: a pane 400 wide leaves 360. A pane narrower than both insets
  // gives 0, not a negative width.
  const int room = std::max(area.width() - 2 * kToastInset, 0);
  // One line while it fits; in a narrow pane the text wraps so the button
  // stays whole.
  text_->setWordWrap(false);
  // Measured with wrapping off, so a toast that wrapped in a narrow pane goes back to one line
  // when the pane widens.
  QSize size = sizeHint();
  if (size.width() > room) {
    text_->setWordWrap(true);
    size.setWidth(room);
    // Wrapped text needs more height at the smaller width; the height never drops below that of
    // the single line.
    size.setHeight(std::max(layout()->totalHeightForWidth(room), size.height()));
  }
  // QRect::bottom() is one less than the true edge, hence the + 1. In a pane 300 high starting at
  // 0, a toast 40 high gets y = 299 + 1 - 20 - 40 = 240 and ends 20 above the edge.
  setGeometry(area.left() + kToastInset, area.bottom() + 1 - kToastInset - size.height(), size.width(),
              size.height());
}

LinkDialogLayer::LinkDialogLayer(const sessions::PendingLinkConfirm& pending, SessionSink sink, QWidget* parent)
    : QWidget(parent),
      sink_(std::move(sink)),
      text_(pending.text),
      host_(pending.host),
      opens_url_(std::holds_alternative<lines::LinkAction::ServerUrl>(pending.action.value)) {
  setObjectName(QStringLiteral("link-dialog-backdrop"));
  auto* dialog = new DialogBox;
  dialog->setObjectName(QStringLiteral("link-dialog"));
  dialog->setMaximumWidth(kDialogMaxWidth);
  dialog->setStyleSheet(
      QStringLiteral("#link-dialog { background: rgba(32, 32, 38, 255); border: 1px solid rgba(255, 255, 255, 31); "
                     "border-radius: 8px; }"
                     "#link-dialog QLabel, #link-dialog QCheckBox { background: transparent; }"
                     "#link-text { background: rgba(0, 0, 0, 89); border-radius: 4px; padding: 8px; }"));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(label(opens_url_ ? QStringLiteral("The server wants to open a link in your browser")
                                     : QStringLiteral("The server wants to send a command as you"),
                          15));
  // Only the display is shortened; `text_` keeps the full text, which `asks_about` compares.
  auto* link = label(QString::fromStdString(shorten_link_text(text_)), 13);
  link->setObjectName(QStringLiteral("link-text"));
  link->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(link);
  // Without a host there is nothing to allow by name, so the checkbox is not made and `show_flags`
  // skips it.
  if (host_) {
    trust_host_ = checkbox(QStringLiteral("Always allow links to %1").arg(QString::fromStdString(*host_)),
                           [this](bool on) { sink_(sessions::TrustHostToggled{on}); });
    trust_host_->setObjectName(QStringLiteral("link-trust-host"));
    column->addWidget(trust_host_);
  }
  trust_server_ = checkbox(QStringLiteral("Always trust links from this server"),
                           [this](bool on) { sink_(sessions::TrustServerToggled{on}); });
  trust_server_->setObjectName(QStringLiteral("link-trust-server"));
  column->addWidget(trust_server_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(dialog_button(QStringLiteral("Cancel"), theme::builtins::button::subtle,
                                   [this] { sink_(sessions::CancelLink{}); }));
  buttons->addWidget(dialog_button(opens_url_ ? QStringLiteral("Open") : QStringLiteral("Send"),
                                   theme::builtins::button::primary, [this] { sink_(sessions::ConfirmLink{}); }));
  column->addLayout(buttons);

  auto* centre = new QVBoxLayout(this);
  centre->addStretch(1);
  // Adding the dialog to this layout makes it a child of the layer. The stretches above and below
  // and the alignment keep it centred at its own size, with the backdrop open to presses around
  // it.
  centre->addWidget(dialog, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  // Comes last because it sets the checkboxes, which have to exist by then.
  show_flags(pending);
}

// Compares what the constructor built the texts from. The trust flags are left out, since
// `show_flags` can change them on a dialog that is already open.
bool LinkDialogLayer::asks_about(const sessions::PendingLinkConfirm& pending) const {
  return pending.text == text_ && pending.host == host_ &&
         std::holds_alternative<lines::LinkAction::ServerUrl>(pending.action.value) == opens_url_;
}

void LinkDialogLayer::show_flags(const sessions::PendingLinkConfirm& pending) {
  // The state speaks; setting it must not speak back.
  if (trust_host_ != nullptr) {
    // Without the blocker, a changed value would make setChecked emit `toggled` and send
    // TrustHostToggled back for something the state already holds.
    const QSignalBlocker quiet(trust_host_);
    trust_host_->setChecked(pending.trust_host);
  }
  const QSignalBlocker quiet(trust_server_);
  trust_server_->setChecked(pending.trust_server);
}

void LinkDialogLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgbF(0.0F, 0.0F, 0.0F, 0.55F));
}

void LinkDialogLayer::mousePressEvent(QMouseEvent* event) {
  // Presses of any button stop here and do not reach the parent widget; only the left one cancels.
  event->accept();
  if (event->button() == Qt::LeftButton) sink_(sessions::CancelLink{});
}

HiddenPaneLayer::HiddenPaneLayer(const theme::Theme& theme, QWidget* parent)
    : QWidget(parent),
      dim_(theme::to_qcolor(theme.background.with_alpha(0.75F))),
      mark_(theme::to_qcolor(theme.danger)) {
  setObjectName(QStringLiteral("hidden-pane-mark"));
  // The layer only paints; mouse events go through to the widgets under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HiddenPaneLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), dim_);
  const QSize mark(24, 24);
  // Rendered for the current device pixel ratio on each paint, so the mark follows a move to a
  // screen with another scale.
  const QPixmap icon = chrome::hero_icons::render(chrome::hero_icons::X_MARK, mark, mark_, devicePixelRatioF());
  painter.drawPixmap(QRect(rect().center() - QPoint(mark.width() / 2, mark.height() / 2), mark), icon);
}

}  // namespace korvel::ui::session_pane
