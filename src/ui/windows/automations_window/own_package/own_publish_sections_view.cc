/*
 * Builds the publishing part of the own package scene as a fresh widget tree from the window's
 * state: publish row, notes, errors, versions, sharing and package deletion, top to bottom.
 * Nothing here changes that state. A click only sends a message through the sink, and a question
 * such as the one before a delete shows up when a later build finds its flag set. sections_key
 * packs values these sections draw from into one key, so that two states can be compared without
 * building widgets.
 */
#include "ui/windows/automations_window/own_package/own_publish_sections_view.h"

#include "ui/windows/automations_window/own_package/own_publish_rules.h"
#include "ui/windows/automations_window/own_package/own_scene.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;
using cloud::registry::PackageGrantView;
using cloud::registry::VersionListItem;
using own_package::FriendShare;
using own_package::VersionProblem;
using own_package::friend_share;
using own_package::latest_version;
using own_package::publish_note;
using own_package::version_problem;

// The layout starts without an owner: the caller must hand it to a widget with setLayout or to
// another layout with addLayout. Margins are zeroed because Qt otherwise adds the style's own,
// which would indent nested rows.
QHBoxLayout* row(int spacing) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  return r;
}

// Unlike row, this installs the layout on the owner at once, so the owner must not have a layout
// yet.
QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* c = new QVBoxLayout(owner);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  return c;
}

QLabel* wrapped(const QString& text, int size, TextStyle tone = TextStyle::Default) {
  auto* l = label(text, size, tone);
  l->setWordWrap(true);
  return l;
}

// setStyleSheet replaces the label's whole sheet, so this is applied to a label that is already
// built. It returns the same label, to be used inline.
QLabel* amber(QLabel* l) {
  l->setStyleSheet(QStringLiteral("color: #E08A1E; background: transparent;"));
  return l;
}

// A button sending `m` on each click.
QPushButton* sends(const QString& text, view_kit::ButtonLook look, int size, const Sink& sink, Message m,
                   const QString& id = {}) {
  // The click handler holds its own copies of the sink and the message, so it does not depend on
  // the caller's references. The message is passed on without being moved from, so a second click
  // sends the same one.
  return view_kit::button(text, look, {5, 10, 5, 10}, [sink, m = std::move(m)] { sink(m); }, size, id);
}

QWidget* publish_row(const State& w, const VersionProblem& problem, const Sink& sink) {
  auto* box = new QWidget;
  auto* r = row(8);
  box->setLayout(r);
  r->addStretch(1);
  // The button gets no text of its own: the icon and the word are child widgets in a layout placed
  // inside it.
  auto* b = view_kit::button({}, button::primary, {5, 10, 5, 10}, [sink] { sink(message::PublishOwned{}); }, 13,
                             QStringLiteral("automations-publish"));
  auto* inside = new QHBoxLayout(b);
  inside->setContentsMargins(10, 5, 10, 5);
  inside->setSpacing(6);
  inside->addWidget(glyph(0xF2C0, 13));
  inside->addWidget(label(QStringLiteral("Publish"), 13));
  // A push button works out its size from its own text and icon, not from a layout inside it.
  // Without this minimum the empty button could be smaller than the glyph and label it holds.
  b->setMinimumSize(inside->sizeHint());
  // w.publishing keeps the button off from the start of a publish until PublishFinished clears it.
  // The other conditions match the notes that publishing_sections puts below, so a button disabled
  // by one of them comes with its reason.
  b->setEnabled(!w.publishing && !w.manifest_dirty && problem.none() && own_package::signed_in_nickname(w).has_value());
  r->addWidget(b);
  return box;
}

// A row takes one of three shapes: a deleted version with no buttons, the delete question, or the
// usual buttons. The deleted case returns first, so a pending question can't reopen on a version
// that is already gone.
QWidget* version_row(const State& w, const VersionListItem& v, bool latest, const Sink& sink) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("owned-version"));
  auto* r = row(8);
  box->setLayout(r);
  const QString number = q("v" + v.version);
  if (v.deleted) {
    r->addWidget(label(number, 13, TextStyle::Faint));
    r->addWidget(label(QStringLiteral("deleted"), 11, TextStyle::Faint));
    r->addStretch(1);
    return box;
  }
  r->addWidget(label(number, 13));
  if (latest) r->addWidget(badge(QStringLiteral("latest")));
  if (v.yanked) r->addWidget(label(QStringLiteral("yanked"), 11, TextStyle::Faint));
  // Only a row whose number matches the pending one turns into the question; it replaces Yank and
  // Delete there, while other rows keep their buttons.
  if (w.own.confirm_delete_version == v.version) {
    // A deleted number stays taken for good: the question says so first.
    r->addWidget(wrapped(q(fmt::format("Delete v{} for good? This can't be undone, and the number can't be "
                                       "published again.",
                                       v.version)),
                         12),
                 1);
    r->addWidget(sends(QStringLiteral("Cancel"), button::secondary, 11, sink, message::CancelDeleteVersion{},
                       QStringLiteral("owned-version-delete-cancel")));
    r->addWidget(sends(QStringLiteral("Delete"), danger_button, 11, sink, message::DeleteVersion{v.version},
                       QStringLiteral("owned-version-delete-confirm")));
    return box;
  }
  r->addStretch(1);
  // The message carries the wanted state, not a toggle: a yanked 1.2.0 shows Unyank and sends
  // false, one not yanked shows Yank and sends true.
  auto* yank = sends(v.yanked ? QStringLiteral("Unyank") : QStringLiteral("Yank"), button::secondary, 11, sink,
                     message::YankVersion{v.version, !v.yanked}, QStringLiteral("owned-version-yank"));
  yank->setToolTip(q(v.yanked ? fmt::format("Let new installs choose v{} again.", v.version)
                              : fmt::format("Stop new installs from choosing v{}; existing installs keep it.",
                                            v.version)));
  r->addWidget(yank);
  // Delete is offered only once a version is yanked, so removing one takes a yank, a press on
  // Delete and a confirmation.
  if (v.yanked) {
    auto* del = sends(QStringLiteral("Delete"), danger_button, 11, sink, message::AskDeleteVersion{v.version},
                      QStringLiteral("owned-version-delete"));
    del->setToolTip(q(fmt::format("Remove v{} from the registry for good.", v.version)));
    r->addWidget(del);
  }
  return box;
}

QWidget* versions_section(const State& w, const Sink& sink) {
  auto* box = new QWidget;
  auto* c = column(box, 4);
  c->addWidget(section_label(QStringLiteral("Published versions")));
  const auto& versions = w.own.versions;
  // A failed read is told apart from an empty list, so the section does not claim that nothing is
  // published when that is unknown. Versions still held in the state are drawn below the notice.
  if (w.own.versions_unread) {
    auto* unread = wrapped(QStringLiteral("The published versions could not be read."), 12, TextStyle::Secondary);
    unread->setObjectName(QStringLiteral("owned-versions-unread"));
    c->addWidget(unread);
  } else if (versions.empty()) {
    c->addWidget(label(QStringLiteral("No published versions yet."), 12, TextStyle::Secondary));
  }
  // With no candidate the optional is empty and equals no index, so no row gets the badge, as when
  // each version is yanked or deleted.
  const auto latest = latest_version(versions);
  for (std::size_t i = 0; i < versions.size(); ++i) c->addWidget(version_row(w, versions[i], latest == i, sink));
  // What yank means, beside the versions it applies to.
  if (!versions.empty()) {
    c->addWidget(wrapped(QStringLiteral("Yank prevents new installs without forcefully removing it from existing installs."),
                         11, TextStyle::Faint));
  }
  return box;
}

QWidget* sharing_section(const State& w, const Sink& sink) {
  auto* box = new QWidget;
  auto* c = column(box, 10);
  c->addWidget(section_label(QStringLiteral("Sharing")));
  // Visibility and friends need a package the registry knows, so without an id the section ends at
  // this hint.
  if (!w.own.package_id) {
    c->addWidget(wrapped(QStringLiteral("Publish this package first, then share it from here."), 12, TextStyle::Secondary));
    return box;
  }
  const bool pub = w.owned_public;
  auto* inner = new QWidget;
  auto* r = row(8);
  inner->setLayout(r);
  auto* words = new QWidget;
  auto* wc = column(words, 2);
  wc->addWidget(label(pub ? QStringLiteral("Public") : QStringLiteral("Private"), 13));
  wc->addWidget(wrapped(pub ? QStringLiteral("Anyone can discover and install it.")
                            : QStringLiteral("Only friends you share it with can install it."),
                        11, TextStyle::Secondary));
  r->addWidget(words, 1);
  // As with yank, the wanted visibility is sent: a public package sends false.
  r->addWidget(sends(pub ? QStringLiteral("Make private") : QStringLiteral("Make public"), button::secondary, 12, sink,
                     message::SetVisibility{!pub}, QStringLiteral("owned-visibility")));
  c->addWidget(faint_card(inner, 12));
  // A public package can be installed by anyone, so the friends list is left out.
  if (pub) return box;

  auto* friends = new QWidget;
  friends->setObjectName(QStringLiteral("owned-friends"));
  auto* fc = column(friends, 4);
  if (w.own.friends.empty()) fc->addWidget(label(QStringLiteral("No friends found."), 12, TextStyle::Secondary));
  for (const auto& f : w.own.friends) {
    // The nickname is for display only. The message below carries the user id, so a friend shown
    // as "unknown" can still be shared with.
    const std::string name = f.nickname.value_or("unknown");
    auto* fr = row(8);
    fr->addWidget(glyph(0xF4D9, 13, TextStyle::Secondary));
    fr->addWidget(label(q(name), 13));
    fr->addStretch(1);
    const FriendShare share = friend_share(w.own.grants, f.user_id);
    // Share and stop sharing send the same message; only the label and tooltip differ. With a
    // grant of the friend's own the button stays enabled, so that a press can revoke it.
    auto* b = sends(share == FriendShare::None ? QStringLiteral("Share") : QStringLiteral("✓ Shared"),
                    button::secondary, 12, sink, message::ShareWithFriend{f.user_id},
                    QStringLiteral("owned-share-friend"));
    if (share == FriendShare::AllFriends) {
      b->setEnabled(false);
      b->setToolTip(QStringLiteral("Shared with all your friends"));
    } else if (share == FriendShare::OwnGrant) {
      b->setToolTip(q(fmt::format("Stop sharing with {}", name)));
    }
    fr->addWidget(b);
    fc->addLayout(fr);
  }
  c->addWidget(friends);
  return box;
}

// The question and the first button take turns in the same row, by the flag in the state.
// DeleteOwned is sent only from the question, after AskDeletePackage.
QWidget* delete_row(const State& w, const Sink& sink) {
  auto* box = new QWidget;
  auto* r = row(8);
  box->setLayout(r);
  if (w.confirm_delete_package) {
    r->addWidget(wrapped(QStringLiteral("Delete this package and all its files?"), 12), 1);
    r->addWidget(sends(QStringLiteral("Cancel"), button::secondary, 12, sink, message::CancelDeletePackage{}));
    r->addWidget(sends(QStringLiteral("Delete"), button::secondary, 12, sink, message::DeleteOwned{},
                       QStringLiteral("automations-delete-confirm")));
  } else {
    r->addStretch(1);
    r->addWidget(sends(QStringLiteral("Delete package…"), button::secondary, 12, sink, message::AskDeletePackage{},
                       QStringLiteral("automations-delete-package")));
  }
  return box;
}

}  // namespace

// Fields are filled by position, and the three empty braces are slots 9, 10 and 11, filled by the
// loops below. A field added before them shifts those indexes, so the std::get calls must move
// with it. For the package id only its presence is kept, which is what the sharing section tests.
SectionsKey sections_key(const State& w, std::string_view version_text) {
  SectionsKey key{std::string(version_text),
                  w.publishing,
                  w.manifest_dirty,
                  w.own.package_id.has_value(),
                  w.owned_public,
                  w.confirm_delete_package,
                  w.own.confirm_delete_version,
                  w.owned_cloud_error,
                  w.own.publish_failure,
                  {},
                  {},
                  {},
                  w.own.versions_unread};
  // List order is part of the key: the same versions in another order give a different key, as the
  // rows would be drawn in another order.
  for (const auto& v : w.own.versions) std::get<9>(key).emplace_back(v.version, v.yanked, v.deleted);
  for (const auto& f : w.own.friends) std::get<10>(key).emplace_back(f.user_id, f.nickname);
  for (const auto& g : w.own.grants) std::get<11>(key).emplace_back(g.grantee_id, g.all_friends);
  return key;
}

QWidget* publishing_sections(const State& w, std::string_view version_text, const Sink& sink) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("owned-publishing"));
  auto* c = column(box, 16);
  const VersionProblem problem = version_problem(version_text, w.own.versions);
  c->addWidget(publish_row(w, problem, sink));
  // One note at most is shown. Unsaved edits come first, even when signed out; then the sign-in
  // hint, which hides a version problem; then the version problem itself. Signed out with a clean
  // manifest and a taken 1.2.0, the user reads only the sign-in hint.
  if (!w.manifest_dirty && !own_package::signed_in_nickname(w)) {
    c->addWidget(wrapped(QStringLiteral("Sign in to publish to the registry."), 12, TextStyle::Secondary));
  } else if (const auto note = publish_note(w.manifest_dirty, problem, version_text)) {
    auto* l = wrapped(q(note->text), 12, TextStyle::Danger);
    l->setObjectName(QStringLiteral("owned-publish-note"));
    c->addWidget(note->danger ? l : amber(l));
  }
  // Kept apart from the note above, so both can show at once. The text stays until the next
  // publish starts and resets it.
  if (w.own.publish_failure) {
    auto* failed = wrapped(q(*w.own.publish_failure), 12, TextStyle::Danger);
    failed->setObjectName(QStringLiteral("owned-publish-failure"));
    c->addWidget(failed);
  }
  auto* error = new ErrorBar;
  error->set_message(w.owned_cloud_error);
  c->addWidget(error);
  c->addWidget(versions_section(w, sink));
  c->addWidget(sharing_section(w, sink));
  c->addWidget(delete_row(w, sink));
  return box;
}

}  // namespace korvel::ui::automations_window::own_package
