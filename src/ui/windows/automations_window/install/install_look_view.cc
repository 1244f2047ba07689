/*
 * Makes the labels and boxes shared by the install prompts and the settings section, adding their
 * fonts and object names to the kit's colors and frames.
 */
#include "ui/windows/automations_window/install/install_look_view.h"

#include <QColor>
#include <QFont>
#include <QLabel>

#include "theme/qt_style.h"
#include "ui/view_kit/boxes.h"

namespace korvel::ui::automations_window::install {

QLabel* label(const QString& text, int size, TextStyle tint, bool mono) {
  auto* l = new QLabel(text);
  // Without this QLabel guesses the format, and markup in a package's texts could be rendered.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont font = mono ? QFont("Geist Mono") : l->font();
  font.setPixelSize(size);
  l->setFont(font);
  // HexArgb keeps the tint's alpha, which a plain #RRGGBB name would drop.
  l->setStyleSheet(QString("color: %1; background: transparent; border: none;")
                       .arg(theme::to_qcolor(view_kit::text_color(tint)).name(QColor::HexArgb)));
  return l;
}

QWidget* panel(QWidget* content, int padding) { return view_kit::panel(content, padding, QStringLiteral("installPanel")); }

QWidget* card(QWidget* content, int padding) {
  return view_kit::card(content, padding, padding, QStringLiteral("installCard"));
}

}  // namespace korvel::ui::automations_window::install
