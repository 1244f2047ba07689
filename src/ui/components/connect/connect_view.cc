/*
 * Draws the dialog by way of keys: render() reduces the State to one key for the sidebar and one
 * for the details pane, and rebuilds a region when its key has changed. sync() then writes the
 * current texts and errors into the inputs that the page registered in live_. Builders and key
 * functions must therefore agree: what a builder draws has to be in its key or be refreshed by
 * sync().
 */
#include "ui/components/connect/connect_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/components/connect/profile/profile_view.h"
#include "ui/components/connect/server/server_view.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::connect {

namespace bb = theme::builtins::button;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;
using view_kit::TextStyle;

namespace {

// Draws from the fields that SidebarKey records. Anything further shown here must be added to that
// key as well, or a change to it would not rebuild the sidebar.
QWidget* view_sidebar(const State& s, const view_parts::Send& send) {
  auto* sidebar = new QWidget;
  sidebar->setFixedWidth(200);
  auto* column = new QVBoxLayout(sidebar);
  column->setContentsMargins(15, 15, 15, 15);
  column->setSpacing(10);
  column->addWidget(view_kit::text("Servers", 12, TextStyle::Muted));

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  QVBoxLayout* list_column = nullptr;
  QWidget* list = view_kit::column_box(list_column, 2);
  if (s.servers.empty() && s.unloadable_servers.empty()) {
    list_column->addWidget(view_kit::text("No servers yet.", 0, TextStyle::Muted));
  }
  for (const Server& server : s.servers) {
    const bool selected = s.selected_server == server.name;
    auto* b =
        view_kit::button(qt(server.name), selected ? bb::list_item_selected : bb::list_item, Padding{6, 10, 6, 10},
                         sends(send, SelectServer{server.name}), 0, QString("connect-server-%1").arg(qt(server.name)));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With a profile form open the selection is held still, because submitting the form saves into
    // the selected server.
    b->setEnabled(!s.profile_action);
    list_column->addWidget(b);
  }
  for (const auto& bad : s.unloadable_servers) list_column->addWidget(view_parts::unloadable_entry(bad));
  list_column->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  auto* add = view_kit::button("+ New Server", bb::secondary, Padding{6, 10, 6, 10}, sends(send, NewServer{}));
  add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(add);
  return sidebar;
}

// A server action wins over a profile action, and both win over the selection. DetailsKey::of
// tests in the same order and records what the chosen page draws, so a page added or moved here
// needs the same change there, or render() would keep an outdated page.
QWidget* view_details(const State& s, const view_parts::Send& send, view_parts::Live& live) {
  if (s.server_action) {
    if (s.server_action->kind == CrudAction::Kind::ConfirmDelete) {
      return server::view_delete_confirmation(s, send, live);
    }
    return server::view_server_form(s, send, live);
  }
  if (s.profile_action) {
    if (s.profile_action->kind == CrudAction::Kind::ConfirmDelete) {
      return profile::view_delete_confirmation(s, send, live);
    }
    return profile::view_profile_form(s, send, live);
  }
  if (s.selected_server) return profile::view_profile_pane(s, send);
  QVBoxLayout* column = nullptr;
  QWidget* page = view_kit::column_box(column, 15);
  if (!s.servers.empty()) {
    column->addWidget(view_kit::text("Select a server from the list.", 0, TextStyle::Muted));
  } else {
    column->addWidget(view_kit::text("Add a server to get started", 22));
    column->addWidget(view_kit::text("Add a server, then a profile to log in with.", 0, TextStyle::Muted));
    auto* add = view_kit::button("Add your first server", bb::primary, Padding{8, 18, 8, 18}, sends(send, NewServer{}));
    column->addWidget(add, 0, Qt::AlignLeft);
  }
  column->addStretch(1);
  return page;
}

}  // namespace

// Takes the names of the loaded servers alone, so a changed host or port leaves the sidebar
// standing, while a renamed, added, removed or reordered server rebuilds it.
ConnectView::SidebarKey ConnectView::SidebarKey::of(const State& s) {
  SidebarKey key{s.profile_action.has_value(), s.selected_server, {}, s.unloadable_servers};
  for (const auto& server : s.servers) key.servers.push_back(server.name);
  return key;
}

// Stops at the first page that applies and leaves the rest at defaults, so changes behind an open
// form cause no rebuild. For example, a profile list that arrives while a server form is open
// leaves the key equal, and the form's inputs keep their cursor.
ConnectView::DetailsKey ConnectView::DetailsKey::of(const State& s) {
  DetailsKey key;
  if (s.server_action) {
    key.server_action = s.server_action;
    return key;
  }
  if (s.profile_action) {
    key.profile_action = s.profile_action;
    key.server = s.selected_server;
    return key;
  }
  if (!s.selected_server) {
    key.no_servers = s.servers.empty();
    return key;
  }
  const std::string& name = *s.selected_server;
  key.server = name;
  if (auto it = std::ranges::find(s.servers, name, &Server::name); it != s.servers.end()) {
    key.address.emplace(it->config.host, it->config.port);
  }
  key.loading = s.loading_profiles_for == name;
  if (auto it = s.profiles_by_server.find(name); it != s.profiles_by_server.end()) {
    // Set even when the list is empty: an empty vector means loaded without profiles, nullopt
    // means that no list is held, and the pane draws the two differently.
    auto& profiles = key.profiles.emplace();
    for (const auto& p : it->second) profiles.emplace_back(p.name, p.config.caption);
  }
  if (auto it = s.unloadable_profiles.find(name); it != s.unloadable_profiles.end()) {
    key.unloadable_profiles = it->second;
  }
  key.password_notice = s.password_notice;
  return key;
}

ConnectView::ConnectView(view_parts::Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setStyleSheet(view_kit::dialog_style_sheet());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* sidebar = new QWidget;
  sidebar_holder_ = new QVBoxLayout(sidebar);
  sidebar_holder_->setContentsMargins(0, 0, 0, 0);
  auto* details = new QWidget;
  details_holder_ = new QVBoxLayout(details);
  details_holder_->setContentsMargins(15, 15, 15, 15);
  // A form taller than the dialog scrolls rather than stretching the window.
  auto* details_scroll = new QScrollArea;
  details_scroll->setWidgetResizable(true);
  details_scroll->setFrameShape(QFrame::NoFrame);
  details_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  details_scroll->setWidget(details);
  row->addWidget(sidebar);
  row->addWidget(details_scroll, 1);
}

void ConnectView::render(const State& state) {
  sidebar_region_.update(SidebarKey::of(state),
                         [&] { view_kit::replace_widget(sidebar_holder_, sidebar_, view_sidebar(state, send_)); });
  details_region_.update(DetailsKey::of(state), [&] {
    // Drops the references to the old page's inputs before the builder registers the new ones, so
    // entries that the new page lacks stay unset.
    live_ = {};
    view_kit::replace_widget(details_holder_, details_, view_details(state, send_, live_));
  });
  sync(state);
}

// Runs whether or not a page was rebuilt, since typed values are not part of DetailsKey. A letter
// typed into the profile name changes state.profile_name but no key, so the page stays and the
// text is passed on here.
void ConnectView::sync(const State& state) {
  view_kit::set_live_text(live_.server_name, qt(state.server_name));
  view_kit::set_live_text(live_.server_host, qt(state.server_host));
  view_kit::set_live_text(live_.server_port, qt(state.server_port));
  view_kit::set_error_line(live_.server_error, state.server_error);
  view_kit::set_live_text(live_.profile_name, qt(state.profile_name));
  view_kit::set_live_text(live_.profile_description, qt(state.profile_description));
  view_kit::set_error_line(live_.profile_error, state.profile_error);
  profile::sync_on_connect_field(state, live_);
}

bool ConnectView::focus_input(std::string_view id) {
  if (details_ == nullptr) return false;
  auto* target = details_->findChild<QWidget*>(qt(id));
  // isVisibleTo() asks whether the input would show if this view did, so focus can be given before
  // the dialog is on screen, while an input inside a hidden password row is refused.
  if (target == nullptr || !target->isVisibleTo(this)) return false;
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace korvel::ui::connect
