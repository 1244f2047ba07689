/*
 * Builds the small pieces that scenes are put together from: a sized text input, setters that put
 * new text into inputs and labels, and the header block. scene_header starts with an empty title
 * and subtitle and an Enabled dot. It hands back pointers to them, so a scene can fill them in
 * later, for instance through set_label, while the header widget stays in place.
 */
#include "ui/windows/automations_window/view/scene_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/rule.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::view {

using model::NodeStatus;

// The length is passed along because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLineEdit* input(std::string_view id, const QString& placeholder, int size, std::function<void(std::string)> changed,
                 std::function<void()> submit) {
  auto* field = view_kit::text_input(id, placeholder, {}, std::move(changed), std::move(submit));
  QFont font = field->font();
  font.setPixelSize(size);
  field->setFont(font);
  field->setMinimumHeight(30);
  return field;
}

void set_text(QLineEdit* field, const std::string& value) { view_kit::set_live_text(field, QString::fromStdString(value)); }

void set_label(QLabel* l, const std::string& value) { view_kit::set_live_text(l, QString::fromStdString(value)); }

// Either argument may be null, and its place is then left out. A part that is given becomes a
// child of the header's widget and is deleted with it.
Header scene_header(QWidget* trailing, QWidget* aside) {
  Header h;
  h.widget = new QWidget;
  auto* column = new QVBoxLayout(h.widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  h.dot = status_dot(NodeStatus::Enabled);
  h.title = label({}, 30, TextStyle::Default, QStringLiteral("Geist"));
  h.title->setObjectName(QStringLiteral("scene-title"));
  top->addWidget(h.dot, 0, Qt::AlignVCenter);
  top->addWidget(h.title, 0, Qt::AlignVCenter);
  top->addStretch(1);
  if (trailing) top->addWidget(trailing, 0, Qt::AlignVCenter);
  column->addLayout(top);
  h.subtitle = label({}, 13, TextStyle::Secondary);
  h.subtitle->setObjectName(QStringLiteral("scene-subtitle"));
  auto* under = new QHBoxLayout;
  under->setSpacing(10);
  under->addWidget(h.subtitle);
  under->addStretch(1);
  if (aside) under->addWidget(aside);
  column->addLayout(under);
  column->addSpacing(8);
  column->addWidget(view_kit::rule());
  return h;
}


}  // namespace korvel::ui::automations_window::view
