/*
 * Wraps a widget in a bordered, rounded container styled by its object name. The panel and card
 * variants only choose colours and padding from the dialog theme and leave the building to the
 * general function.
 */
#include "ui/view_kit/boxes.h"

#include <fmt/format.h>

#include <QVBoxLayout>
#include <QWidget>

#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"

namespace korvel::ui::view_kit {

QWidget* boxed(QWidget* content, const BoxLook& look, Padding padding, const QString& object_name) {
  // Created without a parent: the caller has to put the box into a layout or give it a parent,
  // which then owns it.
  auto* box = new QWidget;
  box->setObjectName(object_name);
  // Makes the widget draw its background from the style sheet.
  box->setAttribute(Qt::WA_StyledBackground, true);
  box->setStyleSheet(QString::fromStdString(fmt::format("#{} {{ background: {}; border: 1px solid {}; border-radius: {}px; }}",
                                                        object_name.toStdString(), css(look.fill), css(look.border),
                                                        look.radius)));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(padding.left, padding.top, padding.right, padding.bottom);
  layout->setSpacing(0);
  // Adding the content to the layout makes it a child of the box, so it is deleted with the box.
  layout->addWidget(content);
  return box;
}

QWidget* panel(QWidget* content, int padding, const QString& object_name, int radius) {
  const auto& t = dialog_theme();
  return boxed(content, {t.background, t.border, radius}, {padding, padding, padding, padding}, object_name);
}

QWidget* card(QWidget* content, int vertical, int horizontal, const QString& object_name, bool surface) {
  const auto& t = dialog_theme();
  return boxed(content, {surface ? t.surface : t.text.scale_alpha(0.04F), t.border, 6},
               {vertical, horizontal, vertical, horizontal}, object_name);
}

}  // namespace korvel::ui::view_kit
