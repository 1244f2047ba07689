/*
 * Builds the divider as a frameless QFrame whose colour comes from a style sheet, which
 * set_rule_color can replace later.
 */
#include "ui/view_kit/rule.h"

#include <fmt/format.h>

#include <QFrame>

#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"

namespace korvel::ui::view_kit {

QFrame* rule() { return rule(dialog_theme().divider); }

QFrame* rule(const theme::Color& color) {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  set_rule_color(line, color);
  return line;
}

void set_rule_color(QWidget* rule, const theme::Color& color) {
  const QString sheet = QString::fromStdString(fmt::format("background: {}; border: none;", css(color)));
  // Setting a sheet makes Qt restyle the widget, so an equal one is skipped.
  if (rule->styleSheet() != sheet) rule->setStyleSheet(sheet);
}

}  // namespace korvel::ui::view_kit
