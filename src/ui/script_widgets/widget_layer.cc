#include "ui/script_widgets/widget_layer.h"

#include <QEvent>
#include <QTimer>

#include "theme/qt_style.h"
#include "ui/script_widgets/element_widgets.h"

namespace korvel::ui::script_widgets {

WidgetLayer::WidgetLayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("script-widgets"));
  hide();
}

void WidgetLayer::sync(const std::shared_ptr<const widgets::WidgetRoot::Registry>& snapshot, std::uint32_t pane,
                       const theme::Theme& theme, TextEditorStore* editors,
                       std::function<void(widgets::WidgetMessage)> report, MapViewStore* maps) {
  ctx_.editors = editors;
  ctx_.maps = maps;
  ctx_.report = std::move(report);
  ctx_.theme = &theme;
  bool again = snapshot != snapshot_ || pane != pane_;
  if (!again) {
    for (auto& refresh : ctx_.refreshers) again |= refresh();
  }
  if (!again) return;
  snapshot_ = snapshot;
  pane_ = pane;
  rebuild(theme);
}

void WidgetLayer::rebuild(const theme::Theme& theme) {
  ++builds_;
  ctx_.refreshers.clear();
  if (stack_ != nullptr) {
    stack_->hide();
    stack_->deleteLater();
  }
  stack_ = new StackWidget(this);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, theme::to_qcolor(theme.text));
  pal.setColor(QPalette::Text, theme::to_qcolor(theme.text));
  pal.setColor(QPalette::Base, theme::to_qcolor(theme.input_background));
  setPalette(pal);
  shown_ = 0;
  if (snapshot_) {
    for (const auto& [key, entry] : *snapshot_) {
      if (!entry.shown_on(pane_) || !entry.element) continue;
      stack_->add(build_element(*entry.element, ctx_));
      ++shown_;
    }
  }
  stack_->setGeometry(rect());
  stack_->show();
  setVisible(shown_ > 0);
  if (shown_ > 0) raise();
  update_mask();
}

bool WidgetLayer::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) QTimer::singleShot(0, this, [this] { update_mask(); });
  return QWidget::event(event);
}

void WidgetLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (stack_ != nullptr) stack_->setGeometry(rect());
  update_mask();
}

void WidgetLayer::update_mask() {
  // Only where widgets are drawn: the terminal beneath keeps its presses.
  QRegion region;
  if (stack_ != nullptr) {
    for (const QObject* o : stack_->children()) {
      if (const auto* w = qobject_cast<const QWidget*>(o); w != nullptr && !w->isHidden()) region += w->geometry();
    }
  }
  if (region.isEmpty()) region = QRegion(0, 0, 1, 1);
  setMask(region);
}

}  // namespace korvel::ui::script_widgets
