#include "ui/windows/automations_window/install/install_look_view.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"

namespace korvel::ui::automations_window::install {
namespace {

theme::Color tint_color(Tint tint) {
  const auto& t = view_kit::dialog_theme();
  switch (tint) {
    case Tint::Muted: return t.text.scale_alpha(0.55F);
    case Tint::Faint: return t.text.scale_alpha(0.38F);
    case Tint::Accent: return theme::mix(t.accent, theme::kWhite, 0.45F);
    case Tint::Danger: return t.danger;
    case Tint::Default: break;
  }
  return t.text;
}

QWidget* boxed(QWidget* content, int padding, const theme::Color& fill, int radius, const char* name) {
  const auto& t = view_kit::dialog_theme();
  auto* frame = new QWidget;
  frame->setObjectName(name);
  frame->setAttribute(Qt::WA_StyledBackground, true);
  frame->setStyleSheet(QString("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                           .arg(name, QString::fromStdString(view_kit::css(fill)),
                                QString::fromStdString(view_kit::css(t.text.scale_alpha(0.10F))))
                           .arg(radius));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->addWidget(content);
  return frame;
}

}  // namespace

QLabel* label(const QString& text, int size, Tint tint, bool mono) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont font = mono ? QFont("Geist Mono") : l->font();
  font.setPixelSize(size);
  l->setFont(font);
  l->setStyleSheet(QString("color: %1; background: transparent; border: none;")
                       .arg(theme::to_qcolor(tint_color(tint)).name(QColor::HexArgb)));
  return l;
}

QWidget* panel(QWidget* content, int padding) {
  return boxed(content, padding, view_kit::dialog_theme().background, 8, "installPanel");
}

QWidget* card(QWidget* content, int padding) {
  return boxed(content, padding, view_kit::dialog_theme().text.scale_alpha(0.04F), 6, "installCard");
}

}  // namespace korvel::ui::automations_window::install
