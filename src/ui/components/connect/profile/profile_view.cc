/*
 * Builds the pages about profiles: the create and edit form, the deletion confirmation and the
 * selected server's pane. User actions go out through send as messages, and the changed State
 * comes back by way of the view. The form registers its inputs in live, and
 * sync_on_connect_field() refreshes the on-connect text, notice and password row in place, so
 * showing or hiding that row does not rebuild the form. The pane registers nothing and changes by
 * being rebuilt.
 */
#include "ui/components/connect/profile/profile_view.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"

namespace korvel::ui::connect::profile {

namespace bb = theme::builtins::button;
using view_kit::box;
using view_kit::column;
using view_kit::Padding;
using view_kit::qt;
using view_kit::row;
using view_kit::sends;
using view_kit::TextStyle;
using view_parts::kFormButton;

namespace {

constexpr char16_t kNoticeIcon = 0xF33B;
constexpr char16_t kEditIcon = 0xF4CB;
// A sample character for the placeholders.
constexpr const char* kSampleCharacter = "Aldric";

// A plain substring search, so the placeholder counts in the middle of a line too.
// submit_profile_form() searches the same way, which keeps the password row on show whenever a
// password can be demanded.
bool uses_password(const State& state) {
  return state.on_connect.find(config::kPasswordPlaceholder) != std::string::npos;
}

QWidget* buttons(std::initializer_list<QWidget*> widgets) { return row(widgets, 10); }

// Builds the saved row and the input together and leaves it to sync_on_connect_field() to show one
// of them. Swapping visibility rather than widgets keeps the page standing when the store answers
// or the user presses Change.
QWidget* password_line(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  QVBoxLayout* layout = nullptr;
  QWidget* holder = view_kit::column_box(layout, 0);

  QHBoxLayout* saved_row = nullptr;
  QWidget* saved = view_kit::row_box(saved_row, 8);
  saved_row->addWidget(view_kit::text("Password saved", 12, TextStyle::Muted));
  saved_row->addStretch(1);
  saved_row->addWidget(view_kit::button("Change", bb::link, Padding{2, 8, 2, 8}, sends(send, ChangePassword{}), 12));
  saved_row->addWidget(view_kit::button("Clear", bb::link, Padding{2, 8, 2, 8}, sends(send, ClearPassword{}), 12));
  saved->setObjectName("connect-password-saved");
  live.password_saved_row = saved;

  live.password = view_kit::text_input(
      kPasswordInput, "Password", state.password, [send](std::string t) { send(PasswordChanged{std::move(t)}); },
      sends(send, SubmitProfileForm{}));
  live.password->setEchoMode(QLineEdit::Password);
  live.password_input = column({field_label("Password for $PASSWORD"), live.password}, 4);

  layout->addWidget(saved);
  layout->addWidget(live.password_input);
  live.password_line = holder;
  return holder;
}

}  // namespace

// Asked for when the form is built and again on each sync, since typing or removing $PASSWORD
// switches the text.
QString on_connect_notice(const State& state) {
  return uses_password(state)
             ? "Auto-login text is stored in plain text; the $PASSWORD value is kept in your system keyring."
             : "Auto-login text is stored in plain text on this device. Use $PASSWORD to insert a password securely.";
}

QLabel* field_label(const QString& text) { return view_kit::text(text, 13, TextStyle::Muted); }

// For a selected server named "Home", the title "Edit profile" reads "Edit profile · Home", with
// the second part muted.
QWidget* form_title(const State& state, const QString& title) {
  const QString server = state.selected_server ? qt(*state.selected_server) : QString();
  return row({view_kit::text(title, 22), view_kit::text(QString(" · %1").arg(server), 22, TextStyle::Muted)}, 0);
}

QWidget* description_field(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  live.profile_description = view_kit::text_input(
      kProfileDescriptionInput, "Magician", state.profile_description,
      [send](std::string t) {
        send(ProfileFieldChanged{ProfileField::Description, std::move(t)});
      },
      sends(send, SubmitProfileForm{}));
  return column({field_label("Description (optional)"), live.profile_description}, 4);
}

QWidget* on_connect_field(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  auto* editor = new QPlainTextEdit(qt(state.on_connect));
  editor->setObjectName(qt(kOnConnectInput));
  QFont mono("Geist Mono");
  editor->setFont(mono);
  editor->setFixedHeight(140);
  editor->document()->setDocumentMargin(5);
  editor->setPlaceholderText(QString("%1\n$PASSWORD").arg(kSampleCharacter));
  // Connected after the constructor has set the text, so building the page sends no message. The
  // editor is also the context object, which ends the connection together with the widget whose
  // pointer the lambda holds.
  QObject::connect(editor, &QPlainTextEdit::textChanged, editor,
                   [send, editor] { send(OnConnectEdited{editor->toPlainText().toStdString()}); });
  live.on_connect = editor;

  const auto& t = view_kit::dialog_theme();
  auto* notice = new QFrame;
  notice->setObjectName("connect-notice");
  // The id selector keeps the background and border off the labels inside, which a bare rule would
  // reach as well. HexArgb writes the alpha channel, which the default name() drops.
  notice->setStyleSheet(
      QString("#connect-notice { background: %1; border: 1px solid %2; border-radius: 4px; }")
          .arg(theme::to_qcolor(t.surface).name(QColor::HexArgb), theme::to_qcolor(t.border).name(QColor::HexArgb)));
  auto* notice_row = new QHBoxLayout(notice);
  notice_row->setContentsMargins(10, 6, 10, 6);
  notice_row->setSpacing(8);
  notice_row->addWidget(view_kit::icon(kNoticeIcon, 12), 0, Qt::AlignVCenter);
  live.notice = view_kit::text(on_connect_notice(state), 12);
  notice_row->addWidget(live.notice, 1);

  QWidget* field =
      column({field_label("On connect, send (optional)"), editor, notice, password_line(state, send, live)}, 8);
  // Comes last, when the parts are in their layouts: making a widget visible that has no parent
  // would open it as a window of its own.
  sync_on_connect_field(state, live);
  return field;
}

void sync_on_connect_field(const State& state, view_parts::Live& live) {
  view_kit::set_live_text(live.on_connect, qt(state.on_connect));
  view_kit::set_live_text(live.notice, on_connect_notice(state));
  const bool uses = uses_password(state);
  // Saved row and input exclude each other. With $PASSWORD present, password_saved true and
  // password_input_visible false, the saved row shows; pressing Change sets
  // password_input_visible, and the input takes its place.
  const bool show_saved = uses && state.password_saved && !state.password_input_visible;
  // Hidden as a whole without "$PASSWORD", so it leaves no gap either.
  if (live.password_line) live.password_line->setVisible(uses);
  if (live.password_saved_row) live.password_saved_row->setVisible(show_saved);
  if (live.password_input) live.password_input->setVisible(uses && !show_saved);
  view_kit::set_live_text(live.password, qt(state.password));
}

// Used by the form and the confirmation. Registering the label lets sync() put a new error into
// either page without a rebuild, as the error text is not part of DetailsKey.
QLabel* profile_error(const State& state, view_parts::Live& live) {
  live.profile_error = view_parts::form_error(state.profile_error);
  return live.profile_error;
}

// Serves both creating and editing: the action's kind decides the title, the name part, the submit
// label and whether deletion is offered.
QWidget* view_profile_form(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  const bool editing = state.profile_action && state.profile_action->kind == CrudAction::Kind::Edit;
  QVBoxLayout* layout = nullptr;
  QWidget* page = view_kit::column_box(layout, 15);
  layout->addWidget(form_title(state, editing ? "Edit profile" : "Add profile"));
  if (editing) {
    // Plain text while editing, since submitting takes the name from the action; live.profile_name
    // stays unset.
    layout->addWidget(column({field_label("Profile name"), view_kit::text(qt(state.profile_action->name), 16)}, 4));
  } else {
    live.profile_name = view_kit::text_input(
        kProfileNameInput, kSampleCharacter, state.profile_name,
        [send](std::string t) {
          send(ProfileFieldChanged{ProfileField::Name, std::move(t)});
        },
        sends(send, SubmitProfileForm{}));
    layout->addWidget(column({field_label("Profile name"), live.profile_name}, 4));
  }
  layout->addWidget(description_field(state, send, live));
  layout->addWidget(on_connect_field(state, send, live));
  layout->addWidget(profile_error(state, live));
  layout->addWidget(
      buttons({view_kit::button(editing ? "Save" : "Create profile", bb::primary, kFormButton,
                                sends(send, SubmitProfileForm{})),
               view_kit::button("Cancel", bb::secondary, kFormButton, sends(send, CancelProfileForm{}))}));
  if (editing) {
    layout->addSpacing(10);
    layout->addWidget(buttons({view_kit::button("Delete profile", bb::link, Padding{},
                                                sends(send, DeleteProfile{state.profile_action->name}))}));
  }
  layout->addStretch(1);
  return page;
}

// Needs profile_action to be set, which view_details() tests before calling. The button sends the
// name along, so the deletion does not depend on the form's fields.
QWidget* view_delete_confirmation(const State& state, const view_parts::Send& send, view_parts::Live& live) {
  const std::string& name = state.profile_action->name;
  QVBoxLayout* layout = nullptr;
  QWidget* page = view_kit::column_box(layout, 15);
  layout->addWidget(view_kit::text("Delete profile", 22));
  layout->addWidget(view_kit::text(QString("Are you sure you want to delete profile '%1'?").arg(qt(name)), 16));
  layout->addWidget(profile_error(state, live));
  layout->addWidget(
      buttons({view_kit::button("Yes, delete this profile", bb::secondary, kFormButton,
                                sends(send, ConfirmDeleteProfile{name})),
               view_kit::button("Cancel", bb::secondary, kFormButton, sends(send, CancelProfileForm{}))}));
  layout->addStretch(1);
  return page;
}

namespace {

// Edit sends the profile name alone and relies on the selected server, while Connect and Offline
// name the server too.
QWidget* profile_row(const std::string& server, const Profile& p, const view_parts::Send& send) {
  QLabel* name = view_kit::text(qt(p.name));
  QFont bold("Geist");
  bold.setBold(true);
  name->setFont(bold);
  auto* names = new QVBoxLayout;
  QWidget* names_box = box(names, 2);
  names->addWidget(name);
  // An empty caption gets no label, so the name is centred in the row instead of sitting above a
  // blank line.
  if (!p.config.caption.empty()) names->addWidget(view_kit::text(qt(p.config.caption), 12, TextStyle::Muted));

  auto* edit = view_kit::glyph_text_button(kEditIcon, 13, bb::link, Padding{2, 6, 2, 6}, sends(send, EditProfile{p.name}),
                                          "connect-edit-profile");
  edit->setToolTip("Edit profile");

  auto* line = new QHBoxLayout;
  QWidget* w = box(line, 10);
  line->addWidget(names_box, 1, Qt::AlignVCenter);
  line->addWidget(edit, 0, Qt::AlignVCenter);
  line->addWidget(view_kit::button("Connect", bb::primary, Padding{6, 16, 6, 16}, sends(send, Connect{server, p.name})),
                  0, Qt::AlignVCenter);
  line->addWidget(
      view_kit::button("Offline", bb::subtle, Padding{6, 16, 6, 16}, sends(send, OpenOffline{server, p.name})), 0,
      Qt::AlignVCenter);
  w->setObjectName(QString("connect-profile-%1").arg(qt(p.name)));
  return w;
}

// The order of the tests matters. Loading comes first and draws a blank, because a list still on
// its way may have no entry in the map and would otherwise be reported as failed. An entry that
// exists but is empty means the server has no profiles, and gets the prompt.
QWidget* profile_list(const State& state, const std::string& server, const view_parts::Send& send) {
  if (state.loading_profiles_for == server) return new QWidget;
  auto it = state.profiles_by_server.find(server);
  if (it == state.profiles_by_server.end()) {
    return view_kit::text("Couldn't load profiles for this server.", 0, TextStyle::Danger);
  }
  if (it->second.empty()) {
    QWidget* prompt = view_kit::vbox(12, 20);
    QVBoxLayout* layout = view_kit::vlayout(prompt);
    QLabel* hint = view_kit::text("Add a profile to connect", 16);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addWidget(view_kit::button("+ New Profile", bb::primary, Padding{8, 18, 8, 18}, sends(send, NewProfile{})),
                      0, Qt::AlignHCenter);
    return prompt;
  }
  auto* list = new QVBoxLayout;
  QWidget* w = box(list, 10);
  for (const Profile& p : it->second) list->addWidget(profile_row(server, p, send));
  return w;
}

}  // namespace

// Needs selected_server to be set, which view_details() tests before calling. Whatever is drawn
// here from the State has to be in DetailsKey, as sync() has no registered widget on this page to
// refresh.
QWidget* view_profile_pane(const State& state, const view_parts::Send& send) {
  const std::string& server = *state.selected_server;
  QVBoxLayout* layout = nullptr;
  QWidget* page = view_kit::column_box(layout, 12);

  // The builder's button, its label drawn by the icon and text inside.
  QPushButton* edit = view_kit::button({}, bb::link, Padding{2, 8, 2, 8}, [send, server] { send(EditServer{server}); },
                                       0, QStringLiteral("connect-edit-server"));
  auto* edit_row = new QHBoxLayout(edit);
  edit_row->setContentsMargins(8, 2, 8, 2);
  edit_row->setSpacing(6);
  edit_row->addWidget(view_kit::icon(kEditIcon, 13));
  edit_row->addWidget(view_kit::text("Edit"));
  // A QPushButton takes its size hint from its own text, empty here, and ignores a layout set on
  // it, so the minimum comes from the layout.
  edit->setMinimumSize(edit_row->sizeHint());

  auto* header = new QHBoxLayout;
  QWidget* header_box = box(header, 0);
  header->addWidget(view_kit::text(qt(server), 24), 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(edit, 0, Qt::AlignVCenter);
  layout->addWidget(header_box);

  auto found = std::ranges::find(state.servers, server, &Server::name);
  // The selection is a name and not an entry, so it can refer to a server absent from the list;
  // the rest of the pane is still drawn.
  if (found == state.servers.end()) {
    layout->addWidget(view_kit::text("Server details not found?", 0, TextStyle::Danger));
  } else {
    QLabel* address =
        view_kit::text(QString("%1 : %2").arg(qt(found->config.host)).arg(found->config.port), 13, TextStyle::Muted);
    QFont mono("Geist Mono");
    mono.setPixelSize(13);
    address->setFont(mono);
    layout->addWidget(address);
  }
  // Speaks of the latest password save. The failed flag separates a password that could not be
  // stored from one that went to the local file, which is shown in the default style.
  if (state.password_notice) {
    QLabel* notice = view_kit::text(qt(state.password_notice->text), 12,
                                    state.password_notice->failed ? TextStyle::Danger : TextStyle::Default);
    notice->setObjectName("connect-password-notice");
    layout->addWidget(notice);
  }
  layout->addSpacing(4);
  layout->addWidget(view_kit::text("Profiles", 18));
  layout->addWidget(view_kit::text("Saved logins for this server.", 12, TextStyle::Muted));

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(0, 0, 14, 0);
  content_layout->addWidget(profile_list(state, server, send));
  // Listed whatever profile_list() returned, even below its prompt for an empty list.
  if (auto bad = state.unloadable_profiles.find(server); bad != state.unloadable_profiles.end()) {
    for (const auto& entry : bad->second) content_layout->addWidget(view_parts::unloadable_entry(entry));
  }
  content_layout->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  auto it = state.profiles_by_server.find(server);
  // An empty list already offers this button in its prompt, and with no list held neither place
  // offers it.
  if (it != state.profiles_by_server.end() && !it->second.empty()) {
    layout->addWidget(view_kit::button("+ New Profile", bb::secondary, Padding{6, 10, 6, 10}, sends(send, NewProfile{}),
                                       0, "connect-new-profile-foot"));
  }
  return page;
}

}  // namespace korvel::ui::connect::profile
