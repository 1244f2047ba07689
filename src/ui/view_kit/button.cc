/*
 * Builds push buttons whose colours come from a look function, asked once for each button status
 * and written into a style sheet. The constructors create the button, style it, then set font,
 * name and click handler. Colours are fixed when the sheet is made, so a different look needs
 * another styling call.
 */
#include "ui/view_kit/button.h"

#include <string>

#include <fmt/format.h>

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::view_kit {
namespace {

// Writes one rule for one state. A style sheet radius is given once for all corners here, taken
// from the first entry of the border's radii.
std::string button_rule(const std::string& selector, const theme::builtins::ButtonStyle& s) {
  return fmt::format("{} {{ background: {}; color: {}; border: {}px solid {}; border-radius: {}px; }}\n", selector,
                     css(s.background), css(s.text_color), s.border.width, css(s.border.color), s.border.radius[0]);
}

}  // namespace

void style_button(QPushButton* button, ButtonLook look, Padding p) {
  using theme::builtins::ButtonStatus;
  const auto& t = dialog_theme();
  // The order matters: these selectors with a state weigh the same, so the later rule wins. A
  // pressed button is usually hovered too and must get the pressed colours.
  std::string sheet = button_rule("QPushButton", look(t, ButtonStatus::Active));
  sheet += button_rule("QPushButton:hover", look(t, ButtonStatus::Hovered));
  sheet += button_rule("QPushButton:pressed", look(t, ButtonStatus::Pressed));
  sheet += button_rule("QPushButton:disabled", look(t, ButtonStatus::Disabled));
  // Has no state in its selector, so the padding holds in all four; the values go in style sheet
  // order: top, right, bottom, left.
  sheet += fmt::format("QPushButton {{ padding: {}px {}px {}px {}px; text-align: left; }}\n", p.top, p.right, p.bottom,
                       p.left);
  button->setStyleSheet(QString::fromStdString(sheet));
  button->setCursor(Qt::PointingHandCursor);
}

QPushButton* button(const QString& label, ButtonLook look, Padding padding, std::function<void()> pressed,
                    int text_size, const QString& object_name) {
  // Qt shows "&&" as one "&", so "Save & quit" is passed on as "Save && quit".
  auto* b = new QPushButton(QString(label).replace('&', QStringLiteral("&&")));
  style_button(b, look, padding);
  if (text_size > 0) {
    QFont font = b->font();
    font.setPixelSize(text_size);
    b->setFont(font);
  }
  if (!object_name.isEmpty()) b->setObjectName(object_name);
  // A button made without an action gets its own connection, or none.
  if (pressed) QObject::connect(b, &QPushButton::clicked, b, std::move(pressed));
  return b;
}

QPushButton* icon_button(char16_t glyph, int size, Padding p, std::function<void()> pressed, const QString& object_name,
                         ButtonLook look) {
  auto* b = new QPushButton;
  // No padding in the sheet, because the inner layout's margins supply it.
  style_button(b, look, {0, 0, 0, 0});
  QLabel* g = icon(glyph, size);
  g->setTextFormat(Qt::PlainText);
  // Lets clicks on the glyph reach the button below the label.
  g->setAttribute(Qt::WA_TransparentForMouseEvents);
  g->setStyleSheet(QString::fromStdString(fmt::format("color: {}; background: transparent;", css(dialog_theme().text))));
  auto* layout = new QHBoxLayout(b);
  layout->setContentsMargins(p.left, p.top, p.right, p.bottom);
  layout->setSpacing(0);
  layout->addWidget(g);
  // A push button's own size hint ignores a layout inside it, so the size is taken from the
  // layout: a 16 by 16 label with 4 px padding gives 24 by 24.
  b->setFixedSize(layout->sizeHint());
  if (!object_name.isEmpty()) b->setObjectName(object_name);
  if (pressed) QObject::connect(b, &QPushButton::clicked, b, std::move(pressed));
  return b;
}

QPushButton* glyph_text_button(char16_t glyph, int size, ButtonLook look, Padding padding,
                               std::function<void()> pressed, const QString& object_name) {
  // Text size 0 leaves the font alone, since it is replaced just below.
  QPushButton* b = button(QString(QChar(glyph)), look, padding, std::move(pressed), 0, object_name);
  QFont font(QStringLiteral("bootstrap-icons"));
  font.setPixelSize(size);
  b->setFont(font);
  return b;
}

}  // namespace korvel::ui::view_kit
