/*
 * Builds the server form and the deletion confirmation from the State, as new widgets on each
 * call. Nothing here changes the State: a keystroke sends ServerFieldChanged, and the buttons send
 * the submit, cancel and delete messages. The inputs and the error line are also stored in `live`,
 * through which they can be updated while the page stays up.
 */
#include "ui/components/connect/server/server_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"

namespace korvel::ui::connect::server {

namespace bb = theme::builtins::button;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;
using view_kit::TextStyle;
using view_parts::kFormButton;

namespace {

// A null `hint` is left out of the column and not passed on as a widget.
QWidget* labelled(const QString& label, QWidget* field, QWidget* hint = nullptr) {
  QLabel* name = view_kit::text(label, 13, TextStyle::Muted);
  return hint != nullptr ? view_kit::column({name, field, hint}, 4) : view_kit::column({name, field}, 4);
}

QWidget* row(std::initializer_list<QWidget*> widgets) { return view_kit::row(widgets, 10); }

QVBoxLayout* page_column(QWidget* page) {
  // Constructing the layout with the page as its parent also installs it, so callers just add
  // widgets to the result and return the page.
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(15);
  return column;
}

}  // namespace

QLabel* server_error(const State& state, view_parts::Live& live) {
  live.server_error = view_parts::form_error(state.server_error);
  return live.server_error;
}

QWidget* view_server_form(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  // Only an Edit action switches the page over; with any other action, or none, it shows the add
  // form.
  const bool editing = state.server_action && state.server_action->kind == CrudAction::Kind::Edit;
  auto* page = new QWidget;
  QVBoxLayout* column = page_column(page);
  column->addWidget(view_kit::text(editing ? "Edit server" : "Add server", 22));

  const std::function<void()> submit = sends(send, SubmitServerForm{});
  // The name tells which server to update, so it is plain text here and `live.server_name` is not
  // set on this path.
  if (editing) {
    column->addWidget(labelled("Name", view_kit::text(qt(state.server_action->name), 16)));
  } else {
    // The input handlers hold `send` by value because they run long after this function has
    // returned.
    live.server_name = view_kit::text_input(
        kServerNameInput, "e.g. Emberfall", state.server_name,
        [send](std::string t) {
          send(ServerFieldChanged{ServerField::Name, std::move(t)});
        },
        submit);
    column->addWidget(labelled("Name", live.server_name));
  }
  live.server_host = view_kit::text_input(
      kServerHostInput, "play.emberfall.example", state.server_host,
      [send](std::string t) {
        send(ServerFieldChanged{ServerField::Host, std::move(t)});
      },
      submit);
  column->addWidget(labelled("Host", live.server_host));
  live.server_port = view_kit::text_input(
      kServerPortInput, "4000", state.server_port,
      [send](std::string t) {
        send(ServerFieldChanged{ServerField::Port, std::move(t)});
      },
      submit);
  live.server_port->setFixedWidth(120);
  column->addWidget(labelled("Port", live.server_port, view_kit::text("Usually 23 or 4000.", 12, TextStyle::Muted)));

  column->addWidget(server_error(state, live));
  column->addWidget(row({view_kit::button(editing ? "Save" : "Save & add profile", bb::primary, kFormButton,
                                          sends(send, SubmitServerForm{})),
                         view_kit::button("Cancel", bb::secondary, kFormButton, sends(send, CancelServerForm{}))}));
  if (editing) {
    column->addSpacing(10);
    // This asks first: DeleteServer opens the confirmation, and only ConfirmDeleteServer starts
    // the deletion.
    column->addWidget(row({view_kit::button("Delete server", bb::link, Padding{},
                                            sends(send, DeleteServer{state.server_action->name}))}));
  }
  // Takes up the spare height, so the form stays together at the top of the page.
  column->addStretch(1);
  return page;
}

QWidget* view_delete_confirmation(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  // `state.server_action` must be set before this page is built, as the name is read straight from
  // it.
  const std::string& name = state.server_action->name;
  auto* page = new QWidget;
  QVBoxLayout* column = page_column(page);
  column->addWidget(view_kit::text("Delete server", 22));
  column->addWidget(view_kit::text(
      QString("Are you sure you want to delete the server '%1'? This cannot be undone.").arg(qt(name)), 16));
  column->addWidget(server_error(state, live));
  // The message carries the name shown in the question, so the deletion goes by what the user
  // read, whatever the State holds by the time of the press.
  column->addWidget(row(
      {view_kit::button("Yes, delete this server", bb::secondary, kFormButton, sends(send, ConfirmDeleteServer{name})),
       view_kit::button("Cancel", bb::secondary, kFormButton, sends(send, CancelServerForm{}))}));
  column->addStretch(1);
  return page;
}

}  // namespace korvel::ui::connect::server
