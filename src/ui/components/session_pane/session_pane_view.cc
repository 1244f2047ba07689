/*
 * Stacks an optional title bar over a host widget that holds the pane's body and, when the user
 * hid the pane, a mark laid across it. Each sync works out the bar's look from the session, then
 * updates bar, body and mark in that order. Bar and mark are made and dropped as the state asks,
 * while a body is made at its first sync with a session and afterwards only hidden or shown.
 */
#include "ui/components/session_pane/session_pane_view.h"

#include <QEvent>
#include <QVBoxLayout>

namespace korvel::ui::session_pane {

// The bar is missing only when headers are hidden and nothing overrides that: (false, false, true)
// gives false, while an open menu, (false, true, true), gives true.
bool shows_title_bar(bool always_show, bool menu_open, bool hide_pane_headers) {
  return always_show || menu_open || !hide_pane_headers;
}

SessionPaneView::SessionPaneView(layout::PaneRef pane, PaneEvents events, QWidget* parent)
    : QWidget(parent), pane_(pane), events_(std::move(events)), body_host_(new QWidget(this)) {
  setObjectName(QStringLiteral("pane-%1-%2").arg(pane.session).arg(pane.pane));
  body_host_->setObjectName(QStringLiteral("pane-body"));
  // The mark is in no layout, so it must follow the host's size by hand. The host can resize while
  // this widget does not, as when a title bar comes or goes, so a resizeEvent here would miss it.
  body_host_->installEventFilter(this);
  auto* body_box = new QVBoxLayout(body_host_);
  body_box->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(body_host_, 1);
}

QSize SessionPaneView::minimumSizeHint() const {
  // The grid's smallest pane, or what its body needs (a readable terminal).
  return QWidget::minimumSizeHint().expandedTo({kSmallestPane, kSmallestPane});
}

void SessionPaneView::sync(const PaneState& state, const theme::Theme& theme) {
  std::optional<TitleBarLook> look;
  if (state.session != nullptr) {
    const sessions::ManagedSession& s = *state.session;
    const bool main = pane_.pane == session::kMainPaneKey;
    const sessions::PaneDisplay* display = nullptr;
    if (!main) {
      // Stays null when the session has no display for this pane; the bar is then not pinned, and
      // a pane with key 7 is titled "pane#7".
      if (auto it = s.panes.find(pane_.pane); it != s.panes.end()) display = &it->second;
    }
    const bool always_show = main ? s.main_title_bar_pinned
                                  : display != nullptr && display->def.title_bar == session::TitleBarPolicy::AlwaysShow;
    if (shows_title_bar(always_show, state.menu_open, state.hide_pane_headers)) {
      TitleBarLook l;
      l.main = main;
      l.active = state.active;
      l.hidden = state.hidden;
      if (main) {
        l.title = QStringLiteral("%1 (%2)").arg(QString::fromStdString(s.profile_name),
                                                 QString::fromStdString(*s.server_name));
        l.connection = connection_label(s.connected, s.ever_connected);
      } else if (display != nullptr && display->def.name) {
        l.title = QString::fromStdString(*display->def.name);
      } else {
        l.title = QStringLiteral("pane#%1").arg(pane_.pane);
      }
      look = std::move(l);
    }
  }
  sync_title_bar(look, theme);
  sync_body(state, theme);
  if (state.session != nullptr && state.hidden) {
    if (hidden_mark_ == nullptr) hidden_mark_ = new HiddenPaneLayer(theme, body_host_);
    place_hidden_mark();
    hidden_mark_->show();
    // A body added to the host after the mark would be stacked over it, so the mark is raised
    // again after each sync_body.
    hidden_mark_->raise();
  } else if (hidden_mark_ != nullptr) {
    hidden_mark_->deleteLater();
    hidden_mark_ = nullptr;
  }
}

void SessionPaneView::sync_title_bar(const std::optional<TitleBarLook>& look, const theme::Theme& theme) {
  if (!look) {
    if (title_bar_ != nullptr) {
      title_bar_->hide();
      title_bar_->deleteLater();
      title_bar_ = nullptr;
    }
    return;
  }
  // An unchanged look keeps the bar, so a sync in the middle of a press does not replace the
  // widget under the mouse.
  if (title_bar_ != nullptr && title_bar_->look() == *look && title_bar_text_ == theme.text) return;
  TitleBarEvents events{events_.session, events_.toggle_hidden, events_.drag};
  auto* next = new PaneTitleBar(*look, theme, std::move(events));
  // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (title_bar_ != nullptr) {
    // Later: the bar may be inside the handler of the press that changed it.
    // The layout hands back the old bar's item, which is ours to delete.
    delete column->replaceWidget(title_bar_, next);
    title_bar_->hide();
    title_bar_->deleteLater();
  } else {
    column->insertWidget(0, next);
  }
  title_bar_ = next;
  title_bar_text_ = theme.text;
}

void SessionPaneView::sync_body(const PaneState& state, const theme::Theme& theme) {
  const bool main = pane_.pane == session::kMainPaneKey;
  // The title bar and the mark are dropped in this same sync, since both need a session.
  if (state.session == nullptr) {
    // The session is gone: an empty space until the grid drops the pane.
    if (main_body_ != nullptr) main_body_->hide();
    if (other_body_ != nullptr) other_body_->hide();
    return;
  }
  if (main) {
    if (main_body_ == nullptr) {
      main_body_ = new MainPaneBody(pane_.session, BodyEvents{events_.session, events_.link});
      // The body is made without a parent; adding it to the layout makes the host its parent and
      // owner.
      body_host_->layout()->addWidget(main_body_);
    }
    main_body_->sync(*state.session, theme);
    main_body_->show();
    return;
  }
  if (other_body_ == nullptr) {
    other_body_ = new OtherPaneBody(BodyEvents{events_.session, events_.link});
    body_host_->layout()->addWidget(other_body_);
  }
  auto it = state.session->panes.find(pane_.pane);
  // Given null, the body drops its terminal and draws no widgets, but stays in place for a later
  // display.
  other_body_->sync(it == state.session->panes.end() ? nullptr : &it->second, *state.session, theme);
  other_body_->show();
}

void SessionPaneView::place_hidden_mark() {
  if (hidden_mark_ != nullptr) hidden_mark_->setGeometry(body_host_->rect());
}

bool SessionPaneView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_host_ && event->type() == QEvent::Resize) place_hidden_mark();
  // The base filter returns false, so the host still handles its own resize and lays out the body.
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvel::ui::session_pane
