#include "ui/components/connect/view_parts.h"

#include <fmt/format.h>

#include <QBoxLayout>
#include <QFont>

#include "theme/qt_style.h"

namespace korvel::ui::connect::view_parts {
namespace {

std::string css(const theme::Color& c) {
  return fmt::format("rgba({}, {}, {}, {})", theme::channel_to_byte(c.r), theme::channel_to_byte(c.g),
                     theme::channel_to_byte(c.b), theme::channel_to_byte(c.a));
}

std::string css(const std::optional<theme::Background>& background) {
  if (!background) return "transparent";
  if (const auto* c = std::get_if<theme::Color>(&*background)) return css(*c);
  // Gradients take their first stop: buttons of this dialog use flat colours.
  const auto& stops = std::get<theme::Gradient>(*background).stops;
  return stops.empty() ? "transparent" : css(stops.front().color);
}

std::string button_rule(const std::string& selector, const theme::builtins::ButtonStyle& s) {
  return fmt::format("{} {{ background: {}; color: {}; border: {}px solid {}; border-radius: {}px; }}\n", selector,
                     css(s.background), css(s.text_color), s.border.width, css(s.border.color), s.border.radius[0]);
}

QColor text_color(TextStyle style) {
  const auto& t = dialog_theme();
  switch (style) {
    case TextStyle::Muted:
      return theme::to_qcolor(t.text.scale_alpha(0.4F));
    case TextStyle::Danger:
      return theme::to_qcolor(t.danger);
    case TextStyle::Default:
      break;
  }
  return theme::to_qcolor(t.text);
}

void apply_text_style(QLabel* label, int size, TextStyle style) {
  if (size > 0) {
    QFont font = label->font();
    font.setPixelSize(size);
    label->setFont(font);
  }
  // Through the label's own style sheet, which wins over the dialog's.
  if (style != TextStyle::Default) {
    label->setStyleSheet(QString("color: %1;").arg(text_color(style).name(QColor::HexArgb)));
  }
}

}  // namespace

QString dialog_style_sheet() {
  using theme::builtins::TextInputStatus;
  const auto& t = dialog_theme();
  const auto input = theme::builtins::text_input::default_style(t, TextInputStatus{});
  const auto focused =
      theme::builtins::text_input::default_style(t, TextInputStatus{TextInputStatus::Kind::Focused, false});
  return QString::fromStdString(fmt::format(
      "QLabel {{ color: {text}; background: transparent; }}\n"
      "QScrollArea, QScrollArea > QWidget > QWidget {{ background: transparent; }}\n"
      "QLineEdit, QPlainTextEdit {{ background: {bg}; color: {value}; border: {bw}px solid {border}; "
      "border-radius: {radius}px; padding: 4px; selection-background-color: {selection}; }}\n"
      "QLineEdit:focus, QPlainTextEdit:focus {{ border-color: {focus}; }}\n"
      "QScrollBar:vertical {{ background: transparent; width: 8px; margin: 0; }}\n"
      "QScrollBar::handle:vertical {{ background: {border}; border-radius: 4px; min-height: 24px; }}\n"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {{ height: 0; }}\n"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {{ background: transparent; }}\n",
      fmt::arg("text", css(t.text)), fmt::arg("bg", css(std::optional<theme::Background>(input.background))),
      fmt::arg("value", css(input.value)), fmt::arg("bw", input.border.width),
      fmt::arg("border", css(input.border.color)), fmt::arg("radius", input.border.radius[0]),
      fmt::arg("selection", css(input.selection)), fmt::arg("focus", css(focused.border.color))));
}

const theme::Theme& dialog_theme() {
  static const theme::Theme theme = theme::korvel();
  return theme;
}

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* text(const QString& content, int size, TextStyle style) {
  auto* label = new QLabel(content);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  apply_text_style(label, size, style);
  return label;
}

QLabel* unloadable_entry(const config::Unloadable& entry) {
  QLabel* label = text(QString::fromStdString(fmt::format("{}: can't be read ({})", entry.name, entry.reason)), 0,
                       TextStyle::Danger);
  label->setObjectName(QString("connect-unloadable-%1").arg(QString::fromStdString(entry.name)));
  return label;
}

QLabel* icon(char16_t code_point, int size) {
  auto* label = new QLabel(QString(QChar(code_point)));
  QFont font("bootstrap-icons");
  font.setPixelSize(size);
  label->setFont(font);
  return label;
}

void style_button(QPushButton* button, ButtonLook look, Padding p) {
  using theme::builtins::ButtonStatus;
  const auto& t = dialog_theme();
  std::string sheet = button_rule("QPushButton", look(t, ButtonStatus::Active));
  sheet += button_rule("QPushButton:hover", look(t, ButtonStatus::Hovered));
  sheet += button_rule("QPushButton:pressed", look(t, ButtonStatus::Pressed));
  sheet += button_rule("QPushButton:disabled", look(t, ButtonStatus::Disabled));
  sheet += fmt::format("QPushButton {{ padding: {}px {}px {}px {}px; text-align: left; }}\n", p.top, p.right, p.bottom,
                       p.left);
  button->setStyleSheet(QString::fromStdString(sheet));
  button->setCursor(Qt::PointingHandCursor);
}

QPushButton* button(const QString& label, ButtonLook look, Padding padding, Message message, const Send& send,
                    int text_size) {
  // '&' would mark a keyboard mnemonic.
  auto* b = new QPushButton(QString(label).replace('&', "&&"));
  style_button(b, look, padding);
  if (text_size > 0) {
    QFont font = b->font();
    font.setPixelSize(text_size);
    b->setFont(font);
  }
  QObject::connect(b, &QPushButton::clicked, b, [send, message = std::move(message)] { send(message); });
  return b;
}

QLineEdit* text_input(std::string_view id, const QString& placeholder, const std::string& value,
                      std::function<Message(std::string)> changed, std::optional<Message> submit, const Send& send) {
  auto* input = new QLineEdit(qt(value));
  input->setObjectName(qt(id));
  input->setPlaceholderText(placeholder);
  // textEdited fires for the user's typing only, never for the view's own
  // updates of the value.
  QObject::connect(input, &QLineEdit::textEdited, input,
                   [send, changed = std::move(changed)](const QString& typed) { send(changed(typed.toStdString())); });
  if (submit) {
    QObject::connect(input, &QLineEdit::returnPressed, input, [send, message = std::move(*submit)] { send(message); });
  }
  return input;
}

QLabel* error_line(const std::optional<std::string>& error) {
  QLabel* line = text({}, 0, TextStyle::Danger);
  line->setObjectName("connect-error-line");
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  set_error_line(line, error);
  return line;
}

void set_error_line(QLabel* line, const std::optional<std::string>& error) {
  const QString wanted = error ? qt(*error) : QString();
  if (line->text() != wanted) line->setText(wanted);
}

QWidget* box(QBoxLayout* layout, int spacing) {
  auto* widget = new QWidget;
  widget->setLayout(layout);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return widget;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing) {
  auto* layout = new QVBoxLayout;
  QWidget* w = box(layout, spacing);
  for (QWidget* child : widgets) layout->addWidget(child);
  return w;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool stretch_after) {
  auto* layout = new QHBoxLayout;
  QWidget* w = box(layout, spacing);
  for (QWidget* child : widgets) layout->addWidget(child, 0, Qt::AlignVCenter);
  if (stretch_after) layout->addStretch(1);
  return w;
}

}  // namespace korvel::ui::connect::view_parts
