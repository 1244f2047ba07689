// The Security tab: API keys (a new key's full text shown once) and the
// account's sign-in sessions, each with a Revoke that asks first.

#include <chrono>
#include <vector>

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/rule.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/windows/settings_window/view/pages.h"

namespace korvel::ui::settings_window::view {
namespace {

namespace bb = theme::builtins::button;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;

// Used by Revoke, its confirm button and Cancel alike, so the buttons keep the same padding when
// the question takes the place of the plain Revoke.
constexpr Padding kRowButton{2, 8, 2, 8};

// Flooring drops the fraction of a second and never moves the time forward, so an instant just
// before midnight still prints its own day. No conversion to the local time zone happens here.
QString date(cloud::wire::UtcTime t) {
  return qt(fmt::format("{:%Y-%m-%d}", std::chrono::floor<std::chrono::seconds>(t)));
}
// Floors to the minute rather than rounding: 10:59:59 prints as 10:59.
QString date_time(cloud::wire::UtcTime t) {
  return qt(fmt::format("{:%Y-%m-%d %H:%M}", std::chrono::floor<std::chrono::minutes>(t)));
}

// A cell of a list row: one line, never wrapped.
QLabel* cell(const QString& text, int size) {
  QLabel* label = view_kit::text(text, size);
  label->setWordWrap(false);
  return label;
}

// The row's Revoke, or the question in its place while it is the one asked.
QWidget* revoke_part(const SettingsWindow& w, PendingRevoke revoke, Message ask, const Send& send) {
  // The window holds one pending revoke, so asking about another row puts the earlier row's plain
  // button back. The target carries its kind as well as its id, since keys and sessions share this
  // code.
  if (w.pending_revoke != revoke) {
    return view_kit::button("Revoke", bb::secondary, kRowButton, sends(send, std::move(ask)), 12);
  }
  // Any kind other than Session is worded as a key, so a further kind would need its own question
  // here.
  const char* question = revoke.kind == PendingRevoke::Kind::Session ? "Revoke this session?" : "Revoke this key?";
  // Neither answer carries an id. What they refer to is the pending revoke in the window's state,
  // while the first click's message names its row.
  return view_kit::row({cell(question, 12),
                        view_kit::button("Revoke", bb::primary, kRowButton, sends(send, RevokeConfirmed{}), 12,
                                         "settings-confirm-revoke"),
                        view_kit::button("Cancel", bb::secondary, kRowButton, sends(send, RevokeCancelled{}), 12)},
                       6, false);
}

// A list row: its cells, and the Revoke at its end; while this row's
// revoke is the one asked, the question takes a line of its own under the
// cells, so the row stays as narrow as the window's smallest size.
QWidget* list_row(std::vector<QWidget*> cells, const SettingsWindow& w, PendingRevoke revoke, Message ask,
                  const Send& send) {
  // This has to be the same test that revoke_part makes, because it decides whether the part that
  // comes back is a single button for the row or the wider question for a line below.
  const bool asked = w.pending_revoke == revoke;
  QHBoxLayout* line = nullptr;
  QWidget* row = view_kit::row_box(line, 12);
  for (QWidget* c : cells) line->addWidget(c);
  // The stretch keeps the cells at the left and pushes a Revoke added after it to the right edge.
  line->addStretch(1);
  // The message is moved away here and must not be read afterwards; revoke_part uses it only when
  // it builds the plain button.
  QWidget* part = revoke_part(w, revoke, std::move(ask), send);
  if (!asked) {
    line->addWidget(part);
    return row;
  }
  QVBoxLayout* column = nullptr;
  QWidget* both = view_kit::column_box(column, 4);
  column->addWidget(row);
  column->addWidget(part, 0, Qt::AlignRight);
  return both;
}

QWidget* key_row(const SettingsWindow& w, const cloud::api::ApiKeyInfo& key, const Send& send) {
  // A key without a known suffix shows eight question marks; a suffix of ab12 would show as …ab12.
  auto* suffix = cell(qt("…" + key.key_suffix.value_or("????????")), 13);
  // The fixed width makes the "created" texts start at the same place in each row, whatever the
  // width of the suffix.
  suffix->setFixedWidth(120);
  // The same id goes into the pending target and into the message. The row finds its own question
  // by that target, so the two must name the same key.
  return list_row({suffix, cell("created " + date(key.created_at), 12),
                   cell(key.last_used_at ? "last used " + date(*key.last_used_at) : QString("never used"), 12)},
                  w, {PendingRevoke::Kind::ApiKey, key.id}, RevokeApiKey{key.id}, send);
}

// A session's three dates on two lines: on one they are wider than the
// window at its smallest.
QWidget* session_row(const SettingsWindow& w, const cloud::api::SessionInfo& s, const Send& send) {
  // The two lines are stacked in one widget, which list_row then takes as a single cell.
  QVBoxLayout* dates = nullptr;
  QWidget* cells = view_kit::column_box(dates, 2);
  // Creation and last use show the minute, while expiry shows only the day, which keeps this
  // longer line shorter.
  dates->addWidget(cell("created " + date_time(s.created_at) + "  ·  expires " + date(s.expires_at), 12));
  dates->addWidget(cell(s.last_used_at ? "last used " + date_time(*s.last_used_at) : QString("unused"), 12));
  return list_row({cells}, w, {PendingRevoke::Kind::Session, s.id}, RevokeSession{s.id}, send);
}

}  // namespace

// Switches tabs by sending TabSelected, the same message the navigation buttons send. The Friends
// page uses this button too.
QWidget* go_to_account(const Send& send) {
  auto* go = view_kit::button("Go to Account", bb::primary, Padding{6, 16, 6, 16},
                              sends(send, TabSelected{SettingsTab::Account}), 13, "settings-go-to-account");
  go->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return go;
}

// Builds the whole page from the state it is given and keeps nothing itself. Clicks leave as
// messages through send, and their effect shows when the page is built again from changed state.
QWidget* security_page(const SettingsWindow& w, const AccountSnapshot& account, const Send& send) {
  QVBoxLayout* column = nullptr;
  QWidget* page = view_kit::column_box(column, 12);
  // Returning early means that keys, sessions or an error still held in the window's state are not
  // drawn for a signed-out account.
  if (!account.signed_in) {
    column->addWidget(view_kit::text("Security", 20));
    column->addWidget(view_kit::text("Sign in to manage your API keys and sessions", 14));
    column->addWidget(go_to_account(send), 0, Qt::AlignLeft);
    column->addStretch(1);
    return page;
  }
  auto* heading = new QWidget;
  auto* heading_row = new QHBoxLayout(heading);
  heading_row->setContentsMargins(0, 0, 0, 0);
  heading_row->addWidget(view_kit::text("Security", 20));
  heading_row->addStretch(1);
  heading_row->addWidget(view_kit::button("Refresh", bb::secondary, Padding{4, 10, 4, 10},
                                          sends(send, RefreshSecurity{}), 13, "settings-refresh-security"));
  column->addWidget(heading);
  // The error stands above the lists instead of replacing them, so rows already loaded stay
  // visible and usable.
  if (w.security_error) column->addWidget(coloured(qt(*w.security_error), 13, false));

  column->addWidget(view_kit::text("API keys", 15));
  // Several new keys can wait here at once. They share one box and one Done button, whose message
  // names no single key.
  if (!w.new_api_keys.empty()) {
    QVBoxLayout* inner = nullptr;
    QWidget* content = view_kit::column_box(inner, 8);
    inner->addWidget(view_kit::text("New API key — copy it now, it will not be shown again:", 13));
    for (const ShownApiKey& shown : w.new_api_keys) {
      auto* field = new QLineEdit(qt(shown.key.api_key));
      field->setObjectName("settings-new-api-key");
      // Read-only still lets the text be selected and copied, which a plain label does not do by
      // default.
      field->setReadOnly(true);
      QFont font = field->font();
      font.setPixelSize(13);
      field->setFont(font);
      inner->addWidget(field);
    }
    auto* done = view_kit::button("Done — I copied it", bb::primary, Padding{4, 10, 4, 10},
                                  sends(send, DismissNewApiKey{}), 13, "settings-dismiss-key");
    done->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    inner->addWidget(done, 0, Qt::AlignLeft);
    QVBoxLayout* holder = nullptr;
    // framed_box sets holder as it returns the box, so this call has to come before content is
    // added through holder.
    column->addWidget(framed_box("settings-new-key-box", holder));
    holder->addWidget(content);
  }
  // An unset list means it has not arrived, and an empty one means there are no keys. The two must
  // stay apart, or "No API keys." would show while still loading.
  if (!w.api_keys) {
    column->addWidget(view_kit::text("Loading…", 13));
  } else if (w.api_keys->empty()) {
    column->addWidget(view_kit::text("No API keys.", 13));
  } else {
    for (const auto& key : *w.api_keys) column->addWidget(key_row(w, key, send));
  }
  auto* create = view_kit::button("Create API key", bb::primary, Padding{4, 10, 4, 10}, sends(send, CreateApiKey{}),
                                  13, "settings-create-key");
  create->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->addWidget(create, 0, Qt::AlignLeft);
  column->addWidget(dim("Creating a key requires a logged-in session; keys are shown once at creation.", 11));
  column->addWidget(view_kit::rule());

  column->addWidget(view_kit::text("Sessions", 15));
  // Follows the same rule as the key list, but on its own optional, so either list can appear
  // while the other still says "Loading…".
  if (!w.sessions) {
    column->addWidget(view_kit::text("Loading…", 13));
  } else if (w.sessions->empty()) {
    column->addWidget(view_kit::text("No active sessions.", 13));
  } else {
    for (const auto& s : *w.sessions) column->addWidget(session_row(w, s, send));
  }
  column->addWidget(dim(qt(kRevokeSessionWarning), 11));
  // Takes up the spare height, so a short page stays at the top instead of spreading its rows.
  column->addStretch(1);
  return page;
}

}  // namespace korvel::ui::settings_window::view
