#include "ui/windows/korvel_window/korvel_window_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/chrome/resize_grips.h"
#include "ui/windows/korvel_window/connect_overlay.h"
#include "ui/windows/korvel_window/pane_grid_view.h"

namespace korvel::ui::korvel_window {

namespace {

// Until sessions have pane views, a pane is an empty area that can be found
// by the pane it stands for.
QWidget* placeholder_pane(PaneRef pane) {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("pane-%1-%2").arg(pane.session).arg(pane.pane));
  widget->setMinimumSize(50, 50);
  return widget;
}

}  // namespace

KorvelWindowView::KorvelWindowView(Sink sink, GridSizeSink grid_size, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink)) {
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  warnings_ = new QLabel;
  warnings_->setObjectName(QStringLiteral("startup_warnings"));
  warnings_->setWordWrap(true);
  warnings_->setContentsMargins(12, 8, 12, 8);
  warnings_->hide();
  grid_ = new PaneGridView([this](Message m) { sink_(std::move(m)); }, placeholder_pane, std::move(grid_size));
  column_->addWidget(warnings_);
  column_->addWidget(grid_, 1);

  frame_ = new chrome::resize_grips::GripFrame(
      content, [this](chrome::resize_grips::ResizeDirection direction) {
        // The grips and the window's resize edges share one numbering.
        sink_(StartResize{static_cast<app::ResizeEdge>(direction)});
      });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_);
}

void KorvelWindowView::sync(const KorvelWindow& window, const std::vector<std::string>& warnings,
                            const theme::Color& danger) {
  const chrome::toolbar::TitleBarState bar{window.menu_open, window.active_session.has_value(), window.maximized};
  if (!shown_ || shown_->menu_open != bar.menu_open || shown_->has_active_session != bar.has_active_session ||
      shown_->maximized != bar.maximized) {
    // The title bar's buttons and the window's toolbar messages share one
    // numbering.
    QWidget* next = chrome::toolbar::title_bar(
        bar, [this](chrome::toolbar::Message m) { sink_(Toolbar{static_cast<ToolbarMessage>(m)}); });
    if (title_bar_ != nullptr) {
      column_->replaceWidget(title_bar_, next);
      title_bar_->deleteLater();
    } else {
      column_->insertWidget(0, next);
    }
    title_bar_ = next;
    frame_->set_maximized(window.maximized);
    shown_ = bar;
  }
  grid_->sync(window.pane_grid);
  if (window.modal) {
    if (connect_ == nullptr) {
      connect_ = new ConnectOverlay(sink_, this);
      connect_->show();
      connect_->raise();
    }
    connect_->render(window.modal->connect);
  } else if (connect_ != nullptr) {
    // Later: the overlay may be inside the handler of the press that closed it.
    connect_->hide();
    connect_->deleteLater();
    connect_ = nullptr;
  }
  if (warnings != shown_warnings_ || danger != shown_danger_) {
    warnings_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::to_qcolor(danger).name(QColor::HexArgb)));
    shown_danger_ = danger;
    QStringList lines;
    for (const auto& w : warnings) lines << QString::fromStdString(w);
    warnings_->setText(lines.join(QLatin1Char('\n')));
    warnings_->setVisible(!warnings.empty());
    shown_warnings_ = warnings;
  }
}

}  // namespace korvel::ui::korvel_window
