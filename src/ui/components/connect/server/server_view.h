#pragma once

// The connect dialog's server pages: the add and edit forms and the
// deletion confirmation.

#include <QWidget>

#include "ui/components/connect/view_parts.h"

namespace korvel::ui::connect::server {

// The form of `state.server_action` (Create or Edit).
QWidget* view_server_form(const State& state, const view_parts::Send& send, view_parts::Live& live);
// The confirmation of `state.server_action` (ConfirmDelete).
QWidget* view_delete_confirmation(const State& state, const view_parts::Send& send, view_parts::Live& live);
// The error line of these pages.
QLabel* server_error(const State& state, view_parts::Live& live);

}  // namespace korvel::ui::connect::server
