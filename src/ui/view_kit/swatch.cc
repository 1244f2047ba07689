/*
 * Turns an optional fill and a look into a style sheet, and sets it on the widget only when the
 * text differs, which spares Qt a restyle on repeated updates.
 */
#include "ui/view_kit/swatch.h"

#include <string>

#include <fmt/format.h>

#include <QWidget>

#include "ui/view_kit/css.h"

namespace korvel::ui::view_kit {

QString swatch_sheet(const std::optional<theme::Color>& fill, const SwatchLook& look) {
  std::string sheet = fmt::format("background: {}; border: {}px solid {}; border-radius: {}px;",
                                  fill ? css(*fill) : std::string("transparent"), look.border_width, css(look.border),
                                  look.radius);
  // Only an empty swatch names a text colour; a filled one leaves it out of its sheet.
  if (!fill && look.empty_text) sheet += fmt::format(" color: {};", css(*look.empty_text));
  return QString::fromStdString(sheet);
}

void set_swatch(QWidget* swatch, const std::optional<theme::Color>& fill, const SwatchLook& look) {
  const QString sheet = swatch_sheet(fill, look);
  if (swatch->styleSheet() != sheet) swatch->setStyleSheet(sheet);
}

}  // namespace korvel::ui::view_kit
