#include "ui/windows/korvel_window/korvel_window_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "ui/app/update.h"
#include "ui/components/connect/view_parts.h"

#include "theme/qt_style.h"
#include "ui/chrome/resize_grips.h"
#include "ui/windows/korvel_window/connect_overlay.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "ui/windows/korvel_window/update_card.h"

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

namespace parts = connect::view_parts;

QPushButton* button(const QString& label, parts::ButtonLook look, parts::Padding padding, int text_size,
                    std::function<void()> pressed) {
  auto* b = new QPushButton(label);
  parts::style_button(b, look, padding);
  if (text_size > 0) {
    QFont font = b->font();
    font.setPixelSize(text_size);
    b->setFont(font);
  }
  QObject::connect(b, &QPushButton::clicked, b, std::move(pressed));
  return b;
}

// What a window without panes shows: an invitation to connect.
QWidget* empty_state(const KorvelWindowView::Sink& sink) {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("empty-state"));
  auto* centre = new QVBoxLayout(area);
  auto* column = new QVBoxLayout;
  column->setSpacing(16);
  auto* glyph = parts::icon(0xF46F, 28);
  glyph->setFixedSize(64, 64);
  glyph->setAlignment(Qt::AlignCenter);
  glyph->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 15); border-radius: 32px;"));
  auto* title = parts::text(QStringLiteral("No active sessions"), 22);
  QFont geist = title->font();
  geist.setFamily(QStringLiteral("Geist"));
  title->setFont(geist);
  auto* hint = parts::text(QStringLiteral("Choose a server and profile to connect."), 0, parts::TextStyle::Muted);
  auto* connect = button(QStringLiteral("Connect to a server"), theme::builtins::button::primary, {10, 22, 10, 22}, 0,
                         [sink] { sink(Toolbar{ToolbarMessage::Connect}); });
  connect->setObjectName(QStringLiteral("empty-state-connect"));
  for (QWidget* w : {static_cast<QWidget*>(glyph), static_cast<QWidget*>(title), static_cast<QWidget*>(hint),
                     static_cast<QWidget*>(connect)}) {
    column->addWidget(w, 0, Qt::AlignHCenter);
  }
  centre->addStretch(1);
  centre->addLayout(column);
  centre->addStretch(1);
  return area;
}

// A full-width strip under the toolbar: a line of text and one button.
QWidget* banner(const char* name, const QString& message, const QString& action, std::function<void()> pressed) {
  auto* strip = new QWidget;
  strip->setObjectName(QString::fromLatin1(name));
  strip->setAttribute(Qt::WA_StyledBackground);
  strip->setStyleSheet(QStringLiteral("#%1 { border: 1px solid palette(mid); border-top-left-radius: 5px; "
                                      "border-top-right-radius: 5px; }")
                           .arg(QString::fromLatin1(name)));
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(12);
  row->addWidget(parts::text(message, 13));
  row->addWidget(button(action, theme::builtins::button::secondary, {2, 8, 2, 8}, 12, std::move(pressed)));
  row->addStretch(1);
  strip->hide();
  return strip;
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
  empty_ = empty_state(sink_);
  email_banner_ = banner("email-banner", QStringLiteral("Verify your email to use cloud features (friends, sharing, sync)."),
                         QStringLiteral("Open Settings"), [this] { sink_(OpenSettings{}); });
  outdated_banner_ =
      banner("outdated-banner",
             QStringLiteral("korvel is out of date \u2014 a newer version is required for some features."),
             QStringLiteral("Get it at %1").arg(QString::fromUtf8(app::kDownloadPageUrl.data(),
                                                                   static_cast<qsizetype>(app::kDownloadPageUrl.size()))),
             [this] { sink_(OpenDownloadPage{}); });
  column_->addWidget(email_banner_);
  column_->addWidget(outdated_banner_);
  column_->addWidget(warnings_);
  column_->addWidget(grid_, 1);
  column_->addWidget(empty_, 1);

  frame_ = new chrome::resize_grips::GripFrame(
      content, [this](chrome::resize_grips::ResizeDirection direction) {
        // The grips and the window's resize edges share one numbering.
        sink_(StartResize{static_cast<app::ResizeEdge>(direction)});
      });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_);
}

void KorvelWindowView::sync(const KorvelWindow& window, const session_store::SessionStore& sessions,
                            const std::vector<std::string>& warnings, const theme::Color& danger) {
  // The session's buttons need a session they can act on.
  const bool session_open = window.active_session && sessions.contains(*window.active_session);
  const chrome::toolbar::TitleBarState bar{window.menu_open, session_open, window.maximized};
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
  grid_->setVisible(window.pane_grid.has_value());
  empty_->setVisible(!window.pane_grid.has_value());
  const auto account = window.cloud.snapshot ? window.cloud.snapshot->load() : nullptr;
  email_banner_->setVisible(account && account->signed_in && !account->email_verified);
  outdated_banner_->setVisible(account && account->upgrade_required);
  if (account && account->upgrade_prompt_version) {
    if (update_card_ == nullptr) update_card_ = new UpdateCard(sink_, this);
    update_card_->set_version(*account->upgrade_prompt_version);
    update_card_->show();
  } else if (update_card_ != nullptr) {
    update_card_->hide();
  }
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
  // The card lies over the connect dialog when both are shown.
  if (update_card_ != nullptr && update_card_->isVisible()) update_card_->raise();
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
