#include "ui/script_widgets/widget_layer.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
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
  background_ = theme::to_qcolor(theme.background);
  divider_ = theme::to_qcolor(theme.divider);
  shown_ = 0;
  modal_shown_ = false;
  if (snapshot_) {
    for (const auto& [key, entry] : *snapshot_) {
      if (!entry.shown_on(pane_) || !entry.element) continue;
      stack_->add(build_element(*entry.element, ctx_));
      modal_shown_ |= std::holds_alternative<widgets::ModalNode>(entry.element->kind);
      ++shown_;
    }
  }
  text_palette_ = pal;
  apply_text_palette();
  stack_->setGeometry(stack_area());
  stack_->show();
  setVisible(shown_ > 0);
  if (shown_ > 0) raise();
  update_mask();
}

bool WidgetLayer::event(QEvent* event) {
  if (event->type() == QEvent::Show) {
    QTimer::singleShot(0, this, [this] { apply_text_palette(); });
  }
  if (event->type() == QEvent::LayoutRequest) {
    QTimer::singleShot(0, this, [this] {
      update_mask();
      if (on_resized_) on_resized_();
    });
  }
  return QWidget::event(event);
}

void WidgetLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (stack_ != nullptr) stack_->setGeometry(stack_area());
  update_mask();
}

void WidgetLayer::apply_text_palette() {
  if (stack_ == nullptr) return;
  // Under the window's style sheet a parent's palette does not reach the
  // widgets built into it, and a polish for a new place in the window
  // undoes one given before: each is given the theme's text colours again
  // here, unless it has colours of its own (a text with a colour, a button).
  stack_->setPalette(text_palette_);
  constexpr QPalette::ColorRole kRoles[] = {QPalette::WindowText, QPalette::Text, QPalette::Base};
  for (QWidget* w : stack_->findChildren<QWidget*>()) {
    // Most have them from their parent already; a change costs a new
    // palette for the widget and all it holds.
    QPalette pal = w->palette();
    const bool right = std::ranges::all_of(kRoles, [&](auto role) { return pal.color(role) == text_palette_.color(role); });
    if (right || has_own_colours(w)) continue;
    for (auto role : kRoles) pal.setColor(role, text_palette_.color(role));
    w->setPalette(pal);
  }
}

int WidgetLayer::band_height(int width, int limit) const {
  if (stack_ == nullptr || shown_ == 0) return 0;
  int height = 0;
  for (const QObject* o : stack_->children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (w == nullptr || w->isHidden()) continue;
    if (fills_height(w)) return limit;
    const int along = fills_width(w) ? width : std::min(width, w->sizeHint().width());
    const int asked = w->hasHeightForWidth() ? w->heightForWidth(along) : w->sizeHint().height();
    height = std::max({height, asked, w->minimumSizeHint().height()});
  }
  return std::clamp(height, 0, limit);
}

void WidgetLayer::set_band(bool band) {
  if (band == band_) return;
  band_ = band;
  if (stack_ != nullptr) stack_->setGeometry(stack_area());
  update_mask();
  update();
}

QRect WidgetLayer::stack_area() const {
  // A band keeps its last line for the divider under it.
  return band_ ? rect().adjusted(0, 0, 0, -1) : rect();
}

void WidgetLayer::paintEvent(QPaintEvent*) {
  if (!band_) return;
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  painter.fillRect(QRect(0, height() - 1, width(), 1), divider_);
}

void WidgetLayer::update_mask() {
  if (band_) {
    clearMask();
    return;
  }
  // Only where widgets are drawn: the terminal beneath keeps its presses.
  QRegion region;
  if (stack_ != nullptr) {
    for (const QObject* o : stack_->children()) {
      if (const auto* w = qobject_cast<const QWidget*>(o); w != nullptr && !w->isHidden()) region += w->geometry();
    }
  }
  region.translate(stack_area().topLeft());
  if (region.isEmpty()) region = QRegion(0, 0, 1, 1);
  setMask(region);
}

}  // namespace korvel::ui::script_widgets
