#include "ui/components/connect/server/server_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace korvel::ui::connect::server {

namespace bb = theme::builtins::button;
using view_parts::kFormButton;
using view_parts::Padding;
using view_parts::qt;
using view_parts::TextStyle;

namespace {

QWidget* labelled(const QString& label, QWidget* field, QWidget* hint = nullptr) {
  QLabel* name = view_parts::text(label, 13, TextStyle::Muted);
  return hint != nullptr ? view_parts::column({name, field, hint}, 4) : view_parts::column({name, field}, 4);
}

QWidget* row(std::initializer_list<QWidget*> widgets) { return view_parts::row(widgets, 10); }

QVBoxLayout* page_column(QWidget* page) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(15);
  return column;
}

}  // namespace

QLabel* server_error(const State& state, view_parts::Live& live) {
  live.server_error = view_parts::error_line(state.server_error);
  return live.server_error;
}

QWidget* view_server_form(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  const bool editing = state.server_action && state.server_action->kind == CrudAction::Kind::Edit;
  auto* page = new QWidget;
  QVBoxLayout* column = page_column(page);
  column->addWidget(view_parts::text(editing ? "Edit server" : "Add server", 22));

  const Message submit = SubmitServerForm{};
  if (editing) {
    column->addWidget(labelled("Name", view_parts::text(qt(state.server_action->name), 16)));
  } else {
    live.server_name = view_parts::text_input(
        kServerNameInput, "e.g. Emberfall", state.server_name,
        [](std::string t) -> Message {
          return ServerFieldChanged{ServerField::Name, std::move(t)};
        },
        submit, send);
    column->addWidget(labelled("Name", live.server_name));
  }
  live.server_host = view_parts::text_input(
      kServerHostInput, "play.emberfall.example", state.server_host,
      [](std::string t) -> Message {
        return ServerFieldChanged{ServerField::Host, std::move(t)};
      },
      submit, send);
  column->addWidget(labelled("Host", live.server_host));
  live.server_port = view_parts::text_input(
      kServerPortInput, "4000", state.server_port,
      [](std::string t) -> Message {
        return ServerFieldChanged{ServerField::Port, std::move(t)};
      },
      submit, send);
  live.server_port->setFixedWidth(120);
  column->addWidget(labelled("Port", live.server_port, view_parts::text("Usually 23 or 4000.", 12, TextStyle::Muted)));

  column->addWidget(server_error(state, live));
  column->addWidget(row(
      {view_parts::button(editing ? "Save" : "Save & add profile", bb::primary, kFormButton, SubmitServerForm{}, send),
       view_parts::button("Cancel", bb::secondary, kFormButton, CancelServerForm{}, send)}));
  if (editing) {
    column->addSpacing(10);
    column->addWidget(
        row({view_parts::button("Delete server", bb::link, Padding{}, DeleteServer{state.server_action->name}, send)}));
  }
  column->addStretch(1);
  return page;
}

QWidget* view_delete_confirmation(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  const std::string& name = state.server_action->name;
  auto* page = new QWidget;
  QVBoxLayout* column = page_column(page);
  column->addWidget(view_parts::text("Delete server", 22));
  column->addWidget(view_parts::text(
      QString("Are you sure you want to delete the server '%1'? This cannot be undone.").arg(qt(name)), 16));
  column->addWidget(server_error(state, live));
  column->addWidget(
      row({view_parts::button("Yes, delete this server", bb::secondary, kFormButton, ConfirmDeleteServer{name}, send),
           view_parts::button("Cancel", bb::secondary, kFormButton, CancelServerForm{}, send)}));
  column->addStretch(1);
  return page;
}

}  // namespace korvel::ui::connect::server
