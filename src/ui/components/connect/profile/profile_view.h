#pragma once

// The connect dialog's profile pages: the add and edit forms with the
// on-connect text and its password, the deletion confirmation, and the
// selected server's list of profiles.

#include <QLabel>
#include <QWidget>

#include "ui/components/connect/view_parts.h"

namespace korvel::ui::connect::profile {

QLabel* field_label(const QString& text);
// "Title · server".
QWidget* form_title(const State& state, const QString& title);
QWidget* description_field(const State& state, const view_parts::Send& send, view_parts::Live& live);
// The on-connect editor, its notice and the password line.
QWidget* on_connect_field(const State& state, const view_parts::Send& send, view_parts::Live& live);
QLabel* profile_error(const State& state, view_parts::Live& live);

// The form of `state.profile_action` (Create or Edit).
QWidget* view_profile_form(const State& state, const view_parts::Send& send, view_parts::Live& live);
// The confirmation of `state.profile_action` (ConfirmDelete).
QWidget* view_delete_confirmation(const State& state, const view_parts::Send& send, view_parts::Live& live);
// The selected server's header and profiles.
QWidget* view_profile_pane(const State& state, const view_parts::Send& send);

// Brings the notice and the password line in line with the editor's text
// and the stored-password flags, without rebuilding the form.
void sync_on_connect_field(const State& state, view_parts::Live& live);

// The notice under the on-connect editor.
QString on_connect_notice(const State& state);

}  // namespace korvel::ui::connect::profile
