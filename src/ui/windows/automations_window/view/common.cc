/*
 * Builds small Qt widgets and colours them with style sheets put together as strings from the
 * shared dialog theme. Theme colours are converted, tinted by the local helpers and turned into
 * style sheet text by rgba. Text widgets start from label, which applies its tone through
 * set_tone. PillSwitch and ErrorBar change their look in their setters and keep the colours read
 * at that time, while ClickRow stores two flags and reads the theme again at each paint. The label
 * and dot functions return widgets without a parent, so the caller has to place them in a layout.
 */
#include "ui/windows/automations_window/view/common.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"

namespace korvel::ui::automations_window::view {

namespace {

const theme::Theme& look() { return view_kit::dialog_theme(); }

// Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.4 gives
// 0.2.
QColor with_alpha(QColor c, double factor) {
  c.setAlphaF(static_cast<float>(c.alphaF() * factor));
  return c;
}

// Moves each channel the fraction f of its way to white and keeps alpha. A channel of 0.2 with f =
// 0.25 becomes 0.2 + 0.8 × 0.25 = 0.4.
QColor lightened(QColor c, double f) {
  return QColor::fromRgbF(static_cast<float>(c.redF() + (1 - c.redF()) * f),
                          static_cast<float>(c.greenF() + (1 - c.greenF()) * f),
                          static_cast<float>(c.blueF() + (1 - c.blueF()) * f), c.alphaF());
}

QString dot_sheet(model::NodeStatus status) {
  const QColor fill = status_color(look(), status);
  // The edge is the fill at a quarter of its brightness with the same alpha, so a red of 224
  // becomes 56.
  const QColor edge = QColor::fromRgbF(fill.redF() * 0.25F, fill.greenF() * 0.25F, fill.blueF() * 0.25F, fill.alphaF());
  return QStringLiteral("background: %1; border: 2px solid %2; border-radius: 4px;").arg(rgba(fill), rgba(edge));
}

}  // namespace

// Alpha is written from 0 to 255 like the other channels, so an opacity of 0.4 comes out as 102.
QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor tone_color(TextStyle tone) { return theme::to_qcolor(view_kit::text_color(tone)); }

QColor status_color(const theme::Theme& t, model::NodeStatus status) {
  switch (status) {
    case model::NodeStatus::Enabled: return theme::to_qcolor(t.success);
    case model::NodeStatus::Error: return theme::to_qcolor(t.danger);
    // This amber is fixed and doesn't follow the theme, unlike the other three statuses.
    case model::NodeStatus::Inactive: return QColor(224, 138, 30);
    case model::NodeStatus::Disabled: return with_alpha(theme::to_qcolor(t.text), 0.4);
  }
  // Reached only by a value outside the four enumerators. The switch has no default, so a compiler
  // can warn when a status is added.
  return theme::to_qcolor(t.text);
}

QLabel* label(const QString& text, int size, TextStyle tone, const QString& family) {
  auto* l = new QLabel(text);
  QFont font = l->font();
  if (!family.isEmpty()) font.setFamily(family);
  font.setPixelSize(size);
  l->setFont(font);
  // Plain text shows markup characters as they are. A caller that wants rich text or Markdown has
  // to change the format afterwards.
  l->setTextFormat(Qt::PlainText);
  set_tone(l, tone);
  return l;
}

// Replaces the label's whole style sheet, so calling it on a label with extra rules, such as a
// badge, drops those rules. An unchanged sheet isn't set again, which spares Qt a restyle.
void set_tone(QLabel* l, TextStyle tone) {
  const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(rgba(tone_color(tone)));
  if (l->styleSheet() != sheet) l->setStyleSheet(sheet);
}

QLabel* glyph(char16_t code_point, int size, TextStyle tone) {
  return label(QString(QChar(code_point)), size, tone, QStringLiteral("bootstrap-icons"));
}

QWidget* status_dot(model::NodeStatus status) {
  auto* dot = new QWidget;
  dot->setFixedSize(8, 8);
  dot->setAttribute(Qt::WA_StyledBackground);
  set_status(dot, status);
  return dot;
}

void set_status(QWidget* dot, model::NodeStatus status) {
  const QString sheet = dot_sheet(status);
  if (dot->styleSheet() != sheet) dot->setStyleSheet(sheet);
  // Set even when the sheet is unchanged, so the property matches the last status given whatever
  // the colours are.
  dot->setProperty("status", static_cast<int>(status));
}

QLabel* section_label(const QString& text) {
  return label(text.toUpper(), 11, TextStyle::Faint, QStringLiteral("Geist"));
}

QLabel* badge(const QString& text) {
  auto* b = label(text, 11, TextStyle::Secondary);
  const QColor bg = with_alpha(theme::to_qcolor(look().text), 0.04);
  // This replaces the sheet that label set, which is why the text colour is stated again.
  b->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 5px; "
                                  "padding: 2px 8px;")
                       .arg(rgba(tone_color(TextStyle::Secondary)), rgba(bg), rgba(theme::to_qcolor(look().border))));
  return b;
}

PillSwitch::PillSwitch(bool on, bool locked, std::function<void()> toggle)
    : toggle_(std::move(toggle)), on_(!on), locked_(locked) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  caption_ = label({}, 13, TextStyle::Secondary);
  track_ = new QWidget;
  track_->setObjectName(QStringLiteral("pill-track"));
  track_->setAttribute(Qt::WA_StyledBackground);
  track_->setFixedSize(40, 22);
  track_row_ = new QHBoxLayout(track_);
  track_row_->setContentsMargins(3, 3, 3, 3);
  track_row_->setSpacing(0);
  knob_ = new QWidget(track_);
  knob_->setAttribute(Qt::WA_StyledBackground);
  knob_->setFixedSize(16, 16);
  knob_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(rgba(theme::to_qcolor(look().text))));
  row->addWidget(caption_);
  row->addWidget(track_);
  if (!locked_ && toggle_) setCursor(Qt::PointingHandCursor);
  set_on(on);
}

void PillSwitch::set_on(bool on) {
  if (on == on_) return;
  on_ = on;
  caption_->setText(on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
  const QColor accent = theme::to_qcolor(look().accent);
  // On, the accent is lightened by 0.25, or by 0.10 when locked. Off, the fill is the text colour
  // at 18 % of its own alpha.
  const QColor fill = on ? lightened(accent, locked_ ? 0.10 : 0.25) : with_alpha(theme::to_qcolor(look().text), 0.18);
  // The selector keeps the track's fill off the knob, which is its child. The radius of 11 is half
  // the track's height of 22, so the ends are round.
  track_->setStyleSheet(QStringLiteral("#pill-track { background: %1; border-radius: 11px; }").arg(rgba(fill)));
  // The knob sits at the end the switch points to.
  while (QLayoutItem* item = track_row_->takeAt(0)) delete item;  // the knob itself stays
  // A stretch before the knob pushes it right, one after it pushes it left. With margins of 3 and
  // a knob of 16 in a track of 40, it moves 40 − 6 − 16 = 18 px.
  if (on) track_row_->addStretch(1);
  track_row_->addWidget(knob_);
  if (!on) track_row_->addStretch(1);
}

void PillSwitch::set_locked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  setCursor(!locked_ && toggle_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The fill tells a locked switch apart.
  const bool on = on_;
  // Flipping on_ gets set_on past its check for an unchanged state, so the fill is worked out
  // again with the new lock. The real state was saved first and is put back by the call.
  on_ = !on;
  set_on(on);
}

void PillSwitch::mousePressEvent(QMouseEvent* event) {
  // The press doesn't change on_. The switch moves only when its owner answers the callback with
  // set_on.
  if (!locked_ && toggle_ && event->button() == Qt::LeftButton) toggle_();
}

ErrorBar::ErrorBar() {
  setObjectName(QStringLiteral("error-bar"));
  setAttribute(Qt::WA_StyledBackground);
  const QColor danger = theme::to_qcolor(look().danger);
  setStyleSheet(QStringLiteral("#error-bar { background: %1; border: 1px solid %2; border-radius: 6px; }")
                    .arg(rgba(with_alpha(danger, 0.10)), rgba(with_alpha(danger, 0.40))));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  // Aligned to the top, the glyph stays beside the first line when a long message wraps.
  row->addWidget(glyph(0xF33B, 13, TextStyle::Danger), 0, Qt::AlignTop);
  text_ = label({}, 13, TextStyle::Danger);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  hide();
}

// No message clears the text and hides the bar. An empty string that is present still shows it.
void ErrorBar::set_message(const std::optional<std::string>& message) {
  const QString text = message ? QString::fromStdString(*message) : QString();
  if (text_->text() != text) text_->setText(text);
  setVisible(message.has_value());
}

QString ErrorBar::text() const { return text_->text(); }

QWidget* field_row(const QString& caption, QWidget* field) {
  QHBoxLayout* layout = nullptr;
  QWidget* row = view_kit::row_box(layout, 12);
  auto* name = label(caption, 13);
  // The fixed height and the top alignment keep the caption level with the first line of a tall
  // field.
  name->setFixedSize(92, 34);
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(name, 0, Qt::AlignTop);
  layout->addWidget(field, 1);
  return row;
}

ClickRow::ClickRow(std::function<void()> pressed, QWidget* parent) : QWidget(parent), pressed_(std::move(pressed)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void ClickRow::set_selected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void ClickRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) pressed_();
}
void ClickRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void ClickRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void ClickRow::paintEvent(QPaintEvent*) {
  using theme::builtins::ButtonStatus;
  // Selection picks the style function and hovering picks the status passed to it.
  const auto style = (selected_ ? theme::builtins::button::list_item_selected : theme::builtins::button::list_item)(
      look(), hovered_ ? ButtonStatus::Hovered : ButtonStatus::Active);
  if (!style.background) return;
  QColor fill = Qt::transparent;
  // Only a plain colour is painted. Another kind of background leaves the fill transparent, and
  // the next check returns before a painter is made.
  if (const auto* c = std::get_if<theme::Color>(&*style.background)) fill = theme::to_qcolor(*c);
  if (fill.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(rect(), style.border.radius[0], style.border.radius[0]);
}

theme::builtins::ButtonStyle danger_button(const theme::Theme& t, theme::builtins::ButtonStatus status) {
  using theme::builtins::ButtonStatus;
  theme::builtins::ButtonStyle s;
  theme::Color fill = t.danger;
  // These alphas replace the theme colour's own: 0.28 hovered, 0.36 pressed and 0.18 in the
  // remaining states.
  fill.a = status == ButtonStatus::Hovered ? 0.28F : status == ButtonStatus::Pressed ? 0.36F : 0.18F;
  s.background = theme::Background{fill};
  s.text_color = t.text;
  s.border = theme::Border{t.danger.with_alpha(0.5F), 1.0F, theme::uniform_radius(5.0F)};
  return s;
}

QString top_gradient(const theme::Color& glow, const theme::Color& base) {
  // Blends the glow over the base by the glow's alpha, so the result is a single colour. With b =
  // 0.1, g = 0.9 and alpha 0.25 it gives 0.1 + 0.25 × 0.8 = 0.3.
  const auto mix = [&](float b, float g) { return b + glow.a * (g - b); };
  const QColor top = QColor::fromRgbF(mix(base.r, glow.r), mix(base.g, glow.g), mix(base.b, glow.b), base.a);
  const QColor bottom = theme::to_qcolor(base);
  // The glow fades out within the first 6 % of the height, 36 px of 600, and the base colour fills
  // the rest.
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.06 %2, stop:1 %2)")
      .arg(rgba(top), rgba(bottom));
}

}  // namespace korvel::ui::automations_window::view
