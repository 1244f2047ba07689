/*
 * Builds the main window's widgets once and then adjusts them to the window state on each sync.
 * Input takes the opposite path: callbacks wrap it in window messages and hand them to the sink,
 * and the widgets change when a later sync shows the new state. Costly steps such as restyling sit
 * behind regions keyed by the values they depend on. Within a sync the grid comes before its panes
 * and the reveal, as both work on widgets the grid holds. The connect overlay and the update card
 * float above the column as direct children of the view.
 */
#include "ui/windows/korvel_window/korvel_window_view.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/chrome/resize_grips.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/sessions/open_sessions.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/text.h"
#include "ui/windows/korvel_window/connect_overlay.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "ui/windows/korvel_window/update_card.h"

namespace korvel::ui::korvel_window {

namespace {

// What a window without panes shows: an invitation to connect.
QWidget* empty_state(const KorvelWindowView::Sink& sink) {
  // Built once by the constructor; sync later swaps its visibility with the grid's and sets its
  // text colour.
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("empty-state"));
  auto* centre = new QVBoxLayout(area);
  auto* column = new QVBoxLayout;
  column->setSpacing(16);
  auto* glyph = view_kit::icon(0xF46F, 28);
  glyph->setFixedSize(64, 64);
  glyph->setAlignment(Qt::AlignCenter);
  // The radius is half of the fixed 64 pixel side, which makes the background a circle; the two
  // must change together.
  glyph->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 15); border-radius: 32px;"));
  auto* title = view_kit::text(QStringLiteral("No active sessions"), 22);
  // A copy of the label's font with only the family replaced, so the size set by view_kit::text
  // stays.
  QFont geist = title->font();
  geist.setFamily(QStringLiteral("Geist"));
  title->setFont(geist);
  auto* hint = view_kit::text(QStringLiteral("Choose a server and profile to connect."), 0, view_kit::TextStyle::Muted);
  // Centred lines take their own width; wrapping would squeeze them.
  title->setWordWrap(false);
  hint->setWordWrap(false);
  // The sink is captured by value because the button outlives the reference this function was
  // given.
  auto* connect = view_kit::button(
      QStringLiteral("Connect to a server"), theme::builtins::button::primary, {10, 22, 10, 22},
      [sink] { sink(Toolbar{chrome::toolbar::Message::ConnectPressed}); }, 0, QStringLiteral("empty-state-connect"));
  // The casts give the braced list one element type. Horizontal centring also lets the widgets
  // keep their own width instead of filling the column.
  for (QWidget* w : {static_cast<QWidget*>(glyph), static_cast<QWidget*>(title), static_cast<QWidget*>(hint),
                     static_cast<QWidget*>(connect)}) {
    column->addWidget(w, 0, Qt::AlignHCenter);
  }
  // Equal stretches above and below hold the column in the vertical middle.
  centre->addStretch(1);
  centre->addLayout(column);
  centre->addStretch(1);
  return area;
}

// A full-width strip under the toolbar: a line of text and one button.
QWidget* banner(const char* name, const QString& message, const QString& action, std::function<void()> pressed) {
  // Returned hidden, so a banner does not flash up before the first sync has decided on it.
  auto* strip = new QWidget;
  // The name is what the selectors in banner_sheet match; a banner under another name would stay
  // unstyled.
  strip->setObjectName(QString::fromLatin1(name));
  strip->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(12);
  row->addWidget(view_kit::text(message, 13));
  row->addWidget(view_kit::button(action, theme::builtins::button::secondary, {2, 8, 2, 8}, std::move(pressed), 12));
  // The stretch takes the spare width, keeping text and button together on the left.
  row->addStretch(1);
  strip->hide();
  return strip;
}

// The panel look of the banners: the panel's background and border, the
// top corners rounded.
QString banner_sheet(const theme::Theme& look) {
  // Written as #AARRGGBB, which Qt style sheets read with the alpha first, so translucent theme
  // colours stay translucent.
  auto css = [](const theme::Color& c) { return theme::to_qcolor(c).name(QColor::HexArgb); };
  QString background;
  if (const auto* colour = std::get_if<theme::Color>(&look.modal_background)) {
    background = css(*colour);
  } else {
    const auto& gradient = std::get<theme::Gradient>(look.modal_background);
    QStringList stops;
    for (const auto& stop : gradient.stops) stops << QStringLiteral("stop:%1 %2").arg(stop.offset).arg(css(stop.color));
    // The angle is measured as CSS measures it: 0 points up, clockwise.
    const double dx = std::sin(gradient.angle) / 2.0;
    // Half the direction vector, taken off and added to the centre (0.5, 0.5) for start and end.
    // Qt's y grows downwards, hence the opposite signs for y: angle 0 runs from (0.5, 1) to (0.5,
    // 0), upwards, and a quarter turn, in radians, from (0, 0.5) to (1, 0.5), left to right.
    const double dy = std::cos(gradient.angle) / 2.0;
    background = QStringLiteral("qlineargradient(x1:%1, y1:%2, x2:%3, y2:%4, %5)")
                     .arg(0.5 - dx)
                     .arg(0.5 + dy)
                     .arg(0.5 + dx)
                     .arg(0.5 - dy)
                     .arg(stops.join(QStringLiteral(", ")));
  }
  // The arguments are filled in one after another, so the background inserted first must not
  // contain a percent marker of its own, or the border values would land in it.
  return QStringLiteral("#email-banner, #outdated-banner { background: %1; border: %2px solid %3; "
                        "border-top-left-radius: 5px; border-top-right-radius: 5px; }")
      .arg(background)
      .arg(look.modal_border.width)
      .arg(css(look.modal_border.color));
}

}  // namespace

// Creates everything except the title bar, the update card and the connect overlay, which sync
// makes when the state calls for them.
KorvelWindowView::KorvelWindowView(Sink sink, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink)) {
  // The widgets below start without a parent; adding them to this widget's layout makes it their
  // owner.
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  warnings_strip_ = new QWidget;
  auto* warnings_row = new QHBoxLayout(warnings_strip_);
  warnings_row->setContentsMargins(12, 8, 8, 8);
  warnings_ = new QLabel;
  warnings_->setObjectName(QStringLiteral("startup_warnings"));
  warnings_->setWordWrap(true);
  // Label and strip are hidden separately, so sync has to show both.
  warnings_->hide();
  // A glyph on the strip's own colours, which sync sets with the warnings.
  warnings_close_ = view_kit::glyph_text_button(0xF62A, 14, theme::builtins::button::link, {2, 4, 2, 4},
                                                [this] { sink_(DismissWarnings{}); },
                                                QStringLiteral("startup_warnings_close"));
  warnings_close_->setToolTip(QStringLiteral("Dismiss"));
  warnings_close_->setFlat(true);
  warnings_row->addWidget(warnings_, 1);
  warnings_row->addWidget(warnings_close_, 0, Qt::AlignTop);
  warnings_strip_->hide();
  // The grid gets three callbacks: one forwards its messages, one builds the widget for a pane,
  // and one reports its size, which comes back through the state as `grid_size` for the next
  // rebuild.
  grid_ = new PaneGridView([this](Message m) { sink_(std::move(m)); }, [this](PaneRef pane) { return make_pane(pane); },
                           [this](window::Size size) { sink_(GridResized{size}); });
  empty_ = empty_state(sink_);
  email_banner_ = banner("email-banner", QStringLiteral("Verify your email to use cloud features (friends, sharing, sync)."),
                         QStringLiteral("Open Settings"), [this] { sink_(OpenSettings{}); });
  // The address is converted with its explicit length, so the conversion does not depend on a
  // terminating zero.
  outdated_banner_ =
      banner("outdated-banner",
             QStringLiteral("korvel is out of date \u2014 a newer version is required for some features."),
             QStringLiteral("Get it at %1").arg(QString::fromUtf8(kDownloadPageUrl.data(),
                                                                   static_cast<qsizetype>(kDownloadPageUrl.size()))),
             [this] { sink_(OpenDownloadPage{}); });
  // This order is the one on screen from top to bottom; sync inserts the title bar at index 0,
  // above it all.
  column_->addWidget(email_banner_);
  column_->addWidget(outdated_banner_);
  column_->addWidget(warnings_strip_);
  // Grid and empty state have the same stretch, but sync shows just one of them, which then gets
  // all the remaining height.
  column_->addWidget(grid_, 1);
  column_->addWidget(empty_, 1);

  frame_ = new chrome::resize_grips::GripFrame(
      content, [this](window::ResizeEdge edge) { sink_(StartResize{edge}); });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_);
}

// The callbacks copy `pane`, so a pane's input keeps its session id however the grid is
// rearranged. They also hold `this`, so the pane widget must not outlive the view.
QWidget* KorvelWindowView::make_pane(PaneRef pane) {
  session_pane::PaneEvents events;
  events.session = [this, pane](sessions::Message m) { sink_(Session{std::move(m), pane.session}); };
  events.toggle_hidden = [this, pane] { sink_(TogglePaneHidden{pane}); };
  events.drag = [this, pane] {
    // The handle is looked up when the drag starts, not when the pane is built, because a rebuild
    // gives the same pane a new one. A pane no longer in the grid starts no drag.
    if (auto handle = grid_->handle_of(pane)) grid_->begin_drag(*handle);
  };
  events.link = [this, pane](const lines::LinkAction& action, bool shift, bool ctrl, bool alt) {
    sink_(Session{sessions::LinkClicked{action, shift, ctrl, alt}, pane.session});
  };
  return new session_pane::SessionPaneView(pane, std::move(events));
}

// Runs after grid_->sync, since it fetches the pane widgets from the grid.
void KorvelWindowView::sync_panes(const KorvelWindow& window, const sessions::OpenSessions& sessions,
                                  const theme::Theme& look) {
  if (!window.pane_grid) return;
  // Read once, so the panes of one pass agree on it.
  const bool hide_pane_headers = prefs::current()->hide_pane_headers;
  for (const auto& [handle, pane] : window.pane_grid->panes) {
    // The cast yields null both for a missing widget and for one of another type, and such a pane
    // is skipped.
    auto* view = dynamic_cast<session_pane::SessionPaneView*>(grid_->pane_widget(pane));
    if (view == nullptr) continue;
    session_pane::PaneState state;
    state.session = sessions.get(pane.session);
    state.active = window.active_session == pane.session;
    state.hidden = window.hidden_panes.contains(pane);
    state.menu_open = window.menu_open;
    state.hide_pane_headers = hide_pane_headers;
    view->sync(state, look);
  }
}

void KorvelWindowView::sync(const KorvelWindow& window, const sessions::OpenSessions& sessions,
                            const std::vector<std::string>& warnings, const theme::Theme& look) {
  const theme::Color& danger = look.danger;
  // The session's buttons need a session they can act on.
  const bool session_open = window.active_session && sessions.contains(*window.active_session);
  const chrome::toolbar::TitleBarState bar{window.menu_open, session_open, window.maximized};
  // The three flags are the whole key, so a change elsewhere in the window leaves the title bar
  // and its buttons in place. The frame can be set here too, as `maximized` is one of them.
  title_bar_region_.update({bar.menu_open, bar.has_active_session, bar.maximized}, [&] {
    view_kit::replace_widget(column_, title_bar_,
                             chrome::toolbar::title_bar(bar, [this](chrome::toolbar::Message m) { sink_(Toolbar{m}); }),
                             0);
    frame_->set_maximized(window.maximized);
  });
  grid_->sync(window.pane_grid);
  sync_panes(window, sessions, look);
  // A session made active (opened, or picked) is brought into view when the
  // grid is wider than the window.
  revealed_session_.update(window.active_session, [&] {
    // Keyed by the session, so the user can scroll away without being pulled back until another
    // session becomes active.
    if (window.active_session) grid_->reveal({*window.active_session, 0});
  });
  grid_->setVisible(window.pane_grid.has_value());
  empty_->setVisible(!window.pane_grid.has_value());
  // Loaded once, so banners and card are decided on the same snapshot. Without one the pointer is
  // null and all three stay out of sight.
  const auto account = window.cloud.snapshot ? window.cloud.snapshot->load() : nullptr;
  const QString sheet = banner_sheet(look);
  // The finished sheet is its own key: a theme that yields the same text does not make Qt style
  // the banners again.
  banner_sheet_region_.update(sheet, [&] {
    email_banner_->setStyleSheet(sheet);
    outdated_banner_->setStyleSheet(sheet);
  });
  // Only once this run's profile says so: a banner shown on the file's
  // guess and then taken back would move what is under the pointer.
  email_banner_->setVisible(account && account->signed_in && !account->checking && account->email &&
                            !account->email_verified);
  outdated_banner_->setVisible(account && account->upgrade_required);
  if (account && account->upgrade_prompt_version) {
    // Made at the first prompt and afterwards hidden rather than deleted, so later prompts reuse
    // it.
    if (update_card_ == nullptr) update_card_ = new UpdateCard(sink_, this);
    update_card_->set_version(*account->upgrade_prompt_version);
    update_card_->show();
  } else if (update_card_ != nullptr) {
    update_card_->hide();
  }
  if (window.modal) {
    // Unlike the card, the overlay lives for one opening of the dialog. It is shown and raised
    // once, while its state is rendered on each sync.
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
    // Cleared at once, although the deletion waits for the event loop, so a dialog opened in
    // between gets a fresh overlay instead of the dying one.
    connect_ = nullptr;
  }
  // The card lies over the connect dialog when both are shown.
  if (update_card_ != nullptr && update_card_->isVisible()) update_card_->raise();
  // Under a style sheet the window's palette does not reach the labels.
  const QString empty_sheet =
      QStringLiteral("QLabel { color: %1; }").arg(theme::to_qcolor(look.text).name(QColor::HexArgb));
  // Compared first because setting a style sheet makes Qt restyle the widget and its children even
  // if the text is the same.
  if (empty_->styleSheet() != empty_sheet) empty_->setStyleSheet(empty_sheet);
  // The colour is part of the key, so a change of theme recolours warnings whose text stayed the
  // same.
  warnings_region_.update({warnings, danger}, [&] {
    const QString colour = theme::to_qcolor(danger).name(QColor::HexArgb);
    warnings_->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    warnings_close_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 4px; }")
            .arg(colour));
    QStringList lines;
    for (const auto& w : warnings) lines << QString::fromStdString(w);
    warnings_->setText(lines.join(QLatin1Char('\n')));
    // An empty list hides label and strip. Pressing the close button just sends DismissWarnings;
    // the strip goes when a later sync is given no warnings.
    warnings_->setVisible(!warnings.empty());
    warnings_strip_->setVisible(!warnings.empty());
  });
}

}  // namespace korvel::ui::korvel_window
