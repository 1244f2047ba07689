#include "ui/components/connect/connect_view.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/components/connect/profile/profile_view.h"
#include "ui/components/connect/server/server_view.h"

namespace korvel::ui::connect {

namespace bb = theme::builtins::button;
using view_parts::Padding;
using view_parts::qt;
using view_parts::TextStyle;

namespace {

// Which page the details pane shows, with everything that changes its shape
// (but not the values typed into it).
std::string details_key(const State& s) {
  auto action = [](const char* what, const CrudAction& a) {
    return fmt::format("{}:{}:{}", what, static_cast<int>(a.kind), a.name);
  };
  if (s.server_action) return action("server", *s.server_action);
  if (s.profile_action) return action("profile", *s.profile_action) + ":" + s.selected_server.value_or("");
  if (!s.selected_server) return s.servers.empty() ? "empty" : "hint";
  const std::string& name = *s.selected_server;
  std::string key = "pane:" + name;
  if (auto it = std::ranges::find(s.servers, name, &Server::name); it != s.servers.end()) {
    key += fmt::format(":{}:{}", it->config.host, it->config.port);
  }
  if (s.loading_profiles_for == name) key += ":loading";
  if (auto it = s.profiles_by_server.find(name); it != s.profiles_by_server.end()) {
    key += fmt::format(":{}", it->second.size());
    for (const auto& p : it->second) key += fmt::format("\x1f{}\x1e{}", p.name, p.config.caption);
  } else {
    key += ":none";
  }
  if (auto it = s.unloadable_profiles.find(name); it != s.unloadable_profiles.end()) {
    for (const auto& bad : it->second) key += fmt::format("\x1d{}\x1d{}", bad.name, bad.reason);
  }
  if (s.password_notice) key += fmt::format(":{}:{}", s.password_notice->failed, s.password_notice->text);
  return key;
}

std::string sidebar_key(const State& s) {
  std::string key = fmt::format("{}:{}", s.profile_action.has_value(), s.selected_server.value_or("\x1f"));
  for (const auto& server : s.servers) key += "\x1e" + server.name;
  for (const auto& bad : s.unloadable_servers) key += "\x1d" + bad.name + "\x1d" + bad.reason;
  return key;
}

QWidget* view_sidebar(const State& s, const view_parts::Send& send) {
  auto* sidebar = new QWidget;
  sidebar->setFixedWidth(200);
  auto* column = new QVBoxLayout(sidebar);
  column->setContentsMargins(15, 15, 15, 15);
  column->setSpacing(10);
  column->addWidget(view_parts::text("Servers", 12, TextStyle::Muted));

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* list_column = new QVBoxLayout(list);
  list_column->setContentsMargins(0, 0, 0, 0);
  list_column->setSpacing(2);
  if (s.servers.empty() && s.unloadable_servers.empty()) {
    list_column->addWidget(view_parts::text("No servers yet.", 0, TextStyle::Muted));
  }
  for (const Server& server : s.servers) {
    const bool selected = s.selected_server == server.name;
    auto* b = view_parts::button(qt(server.name), selected ? bb::list_item_selected : bb::list_item,
                                 Padding{6, 10, 6, 10}, SelectServer{server.name}, send);
    b->setObjectName(QString("connect-server-%1").arg(qt(server.name)));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setEnabled(!s.profile_action);
    list_column->addWidget(b);
  }
  for (const auto& bad : s.unloadable_servers) list_column->addWidget(view_parts::unloadable_entry(bad));
  list_column->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  auto* add = view_parts::button("+ New Server", bb::secondary, Padding{6, 10, 6, 10}, NewServer{}, send);
  add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(add);
  return sidebar;
}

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
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(15);
  if (!s.servers.empty()) {
    column->addWidget(view_parts::text("Select a server from the list.", 0, TextStyle::Muted));
  } else {
    column->addWidget(view_parts::text("Add a server to get started", 22));
    column->addWidget(view_parts::text("Add a server, then a profile to log in with.", 0, TextStyle::Muted));
    auto* add = view_parts::button("Add your first server", bb::primary, Padding{8, 18, 8, 18}, NewServer{}, send);
    column->addWidget(add, 0, Qt::AlignLeft);
  }
  column->addStretch(1);
  return page;
}

template <class W>
void set_text_if_changed(const QPointer<W>& input, const std::string& value) {
  if (input && input->text().toStdString() != value) input->setText(qt(value));
}

}  // namespace

ConnectView::ConnectView(view_parts::Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setStyleSheet(view_parts::dialog_style_sheet());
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

void ConnectView::replace(QWidget*& current, QVBoxLayout* holder, QWidget* next) {
  if (current != nullptr) {
    // Later: the old page may be the sender of the signal being handled.
    current->hide();
    holder->removeWidget(current);
    current->deleteLater();
  }
  current = next;
  holder->addWidget(next);
  // Shown now rather than when the layout gets round to it, so that a focus
  // request right after this finds its input.
  next->show();
}

void ConnectView::render(const State& state) {
  if (std::string key = sidebar_key(state); key != sidebar_key_ || sidebar_ == nullptr) {
    sidebar_key_ = std::move(key);
    replace(sidebar_, sidebar_holder_, view_sidebar(state, send_));
  }
  if (std::string key = details_key(state); key != details_key_ || details_ == nullptr) {
    details_key_ = std::move(key);
    live_ = {};
    replace(details_, details_holder_, view_details(state, send_, live_));
  }
  sync(state);
}

void ConnectView::sync(const State& state) {
  set_text_if_changed(live_.server_name, state.server_name);
  set_text_if_changed(live_.server_host, state.server_host);
  set_text_if_changed(live_.server_port, state.server_port);
  if (live_.server_error) view_parts::set_error_line(live_.server_error, state.server_error);
  set_text_if_changed(live_.profile_name, state.profile_name);
  set_text_if_changed(live_.profile_description, state.profile_description);
  if (live_.profile_error) view_parts::set_error_line(live_.profile_error, state.profile_error);
  profile::sync_on_connect_field(state, live_);
}

bool ConnectView::focus_input(std::string_view id) {
  if (details_ == nullptr) return false;
  auto* target = details_->findChild<QWidget*>(qt(id));
  if (target == nullptr || !target->isVisibleTo(this)) return false;
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace korvel::ui::connect
