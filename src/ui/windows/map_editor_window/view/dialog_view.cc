/*
 * Puts the open modal on a card over a backdrop and keeps it current. `show_modal` reduces the
 * modal to a typed key, and only a changed key makes a new card, whose body comes from visiting
 * the modal with `Body`. The bodies leave pointers to their live fields in the overlay's members,
 * and the steps after the rebuild use these to bring typed text, friend lists and the confirm
 * button up to date in place. What a body shows must therefore be in its key or be refreshed by
 * those steps. User actions leave as messages; the modal itself is not changed here.
 */
#include "ui/windows/map_editor_window/view/dialog_view.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/overloaded.h"
#include "base/unicode_space.h"
#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/view/copy_secrets_view.h"
#include "ui/windows/map_editor_window/view/share_atlas_view.h"
#include "ui/windows/map_editor_window/view/share_view.h"
#include "ui/windows/map_editor_window/view/transfer_view.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using view_kit::qt;
using view_kit::sends;
using view_kit::line;
using view_kit::TextStyle;

// The 380 of the plain dialogs is also written into the body width by which the secrets list
// measures its height, so the two have to change together.
int card_width(const Modal& m) {
  if (std::holds_alternative<modals::ShareAtlasDialog>(m) || std::holds_alternative<modals::ShareDialog>(m)) return 600;
  return std::holds_alternative<modals::TransferDialog>(m) ? 460 : 380;
}
// The floating surface of dialogs, as the main window's dialogs have it.
constexpr theme::Color kCard{0.118F, 0.118F, 0.118F, 1.0F};
// Channels run from 0 to 1: 0.196 is about 50 of 255, a little lighter than the card's 0.118,
// about 30.
constexpr theme::Color kCardBorder{0.196F, 0.196F, 0.196F, 1.0F};

// True for "" and for "   " alike. Both the first build and the later updates ask this, so the
// confirm button follows one rule.
bool blank(const std::string& s) { return trim_unicode_space(s).empty(); }

QPushButton* primary(const QString& label, std::function<void()> press, bool enabled = true) {
  QPushButton* b = view_kit::button(label, theme::builtins::button::primary, {}, std::move(press), 13);
  b->setEnabled(enabled);
  return b;
}
QPushButton* secondary(const QString& label, std::function<void()> press) {
  return view_kit::button(label, theme::builtins::button::secondary, {}, std::move(press), 13);
}

// `confirm` may be null, which leaves Cancel alone, as in the move dialog, where choosing a row is
// the action.
QWidget* buttons(const Send& send, QPushButton* confirm) {
  QWidget* row = hbox(10);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(secondary(QStringLiteral("Cancel"), sends(send, Message{message::CloseModal{}})));
  if (confirm != nullptr) hlayout(row)->addWidget(confirm);
  return row;
}

// A visitor with one overload per kind of modal; `std::visit` does not compile if a kind has none.
// The members are references into the overlay, so even these const calls can set its pointers. The
// object lives only for the visit, so handlers must copy what they need and not capture `this`. It
// is filled by position, so the order of the members matters.
struct Body {
  const Send& send;
  QLineEdit*& input;
  QPushButton*& confirm;
  TransferParts& transfer;
  ShareParts& share;
  const std::vector<modals::SecretGroup>& secret_groups;

  QWidget* operator()(const modal::NewArea& d) const {
    QWidget* col = vbox(10);
    vlayout(col)->addWidget(line("Name the new area", 13));
    // `[send = send]` copies the sender into the handler. The member is a reference held by a
    // short-lived visitor, while the handler lives as long as the field.
    input = view_kit::text_input("new-area-name", QStringLiteral("area name"), d.name,
                                 [send = send](std::string t) { send(message::NewAreaNameChanged{std::move(t)}); },
                                 sends(send, Message{message::CreateArea{}}));
    vlayout(col)->addWidget(input);
    if (d.error) vlayout(col)->addWidget(line(*d.error, 12, TextStyle::Danger));
    // This state holds for the name at build time. Typing does not rebuild the card, so
    // `show_modal` sets it again through `confirm`.
    confirm = primary(QStringLiteral("Create"), sends(send, Message{message::CreateArea{}}), !blank(d.name));
    vlayout(col)->addWidget(buttons(send, confirm));
    return col;
  }
  // `input` and `confirm` stay null here, so no later update touches this card's button.
  QWidget* operator()(const modal::DeleteArea& d) const {
    QWidget* col = vbox(10);
    // Only a count of 1 drops the plural: "1 room", but "0 rooms" and "2 rooms".
    vlayout(col)->addWidget(line(fmt::format("Delete “{}” and its {} room{}?", d.name, d.rooms, d.rooms == 1 ? "" : "s"), 13));
    vlayout(col)->addWidget(line("This cannot be undone.", 12, TextStyle::Danger));
    vlayout(col)->addWidget(
        buttons(send, primary(QStringLiteral("Delete"), sends(send, Message{message::ConfirmDeleteArea{}}))));
    return col;
  }
  QWidget* operator()(const modal::NewAtlas& d) const {
    QWidget* col = vbox(10);
    vlayout(col)->addWidget(line("Name the new folder", 13));
    input = view_kit::text_input("new-folder-name", QStringLiteral("folder name"), d.name,
                                 [send = send](std::string t) { send(message::NewAtlasNameChanged{std::move(t)}); },
                                 sends(send, Message{message::CreateAtlas{}}));
    vlayout(col)->addWidget(input);
    if (d.cloud_available) {
      QWidget* where = vbox(4);
      vlayout(where)->addWidget(line("Save in", 11, TextStyle::Muted));
      // The two buttons share `where` as parent, and Qt makes radio buttons with one parent
      // exclusive. `clicked` fires on a user's press and not on `setChecked`, so building the card
      // sends nothing. The choice is part of the key, so the new value comes back as a rebuilt
      // card.
      const auto choice = [&](const char* label, bool local) {
        auto* r = new QRadioButton(QString::fromUtf8(label));
        r->setChecked(d.local == local);
        QObject::connect(r, &QRadioButton::clicked, r, [send = send, local] { send(message::NewAtlasLocalToggled{local}); });
        vlayout(where)->addWidget(r);
      };
      choice("Cloud — synced across devices, shareable", false);
      choice("On this device — local only, never synced", true);
      vlayout(col)->addWidget(where);
    } else {
      vlayout(col)->addWidget(
          line("Saved on this device. Sign in to create cloud folders that sync across devices and can be shared.", 11,
               TextStyle::Muted));
    }
    if (d.error) vlayout(col)->addWidget(line(*d.error, 12, TextStyle::Danger));
    confirm = primary(QStringLiteral("Create"), sends(send, Message{message::CreateAtlas{}}), !blank(d.name));
    vlayout(col)->addWidget(buttons(send, confirm));
    return col;
  }
  QWidget* operator()(const modal::DeleteAtlas& d) const {
    QWidget* col = vbox(10);
    vlayout(col)->addWidget(line(fmt::format("Delete folder “{}”?", d.name), 13));
    // Three wordings by count: 0 says the folder is empty, 1 is "Its 1 map", and 3 is "Its 3
    // maps".
    const std::string what = d.maps == 0   ? std::string("This folder is empty.")
                             : d.maps == 1 ? std::string("Its 1 map will move to Loose maps.")
                                           : fmt::format("Its {} maps will move to Loose maps.", d.maps);
    vlayout(col)->addWidget(line(what, 12, TextStyle::Muted));
    vlayout(col)->addWidget(
        buttons(send, primary(QStringLiteral("Delete folder"), sends(send, Message{message::ConfirmDeleteAtlas{}}))));
    return col;
  }
  QWidget* operator()(const modal::MoveArea& d) const {
    QWidget* col = vbox(6);
    vlayout(col)->addWidget(line(fmt::format("Move “{}” to:", d.name), 13));
    // Adds one row. `atlas` is the destination sent with the press, where none stands for Loose
    // maps.
    const auto target = [&](const std::string& label, bool selected, std::optional<map::AtlasId> atlas) {
      QHBoxLayout* row = nullptr;
      // The map's own place shows but cannot be chosen again.
      std::function<void()> press;
      if (!selected) press = sends(send, Message{message::MoveAreaToAtlas{atlas, d.area}});
      // The current place gets a handler that does nothing, since calling an empty `std::function`
      // would throw.
      QPushButton* b = flat_row_button(press ? press : [] {}, selected, row);
      b->setEnabled(!selected);
      row->addWidget(line(label, 13));
      row->addStretch(1);
      row->addWidget(line(selected ? "✓" : "", 13));
      vlayout(col)->addWidget(b);
    };
    // Without a current folder, Loose maps has the tick, and comparing an empty optional with a
    // folder's id is false, so no folder has it. With a current folder it is the other way round.
    target("Loose maps", !d.current, std::nullopt);
    for (const auto& [id, name] : d.folders) target(name, d.current == id, id);
    vlayout(col)->addWidget(buttons(send, nullptr));
    return col;
  }
  QWidget* operator()(const modal::Scope& d) const {
    QWidget* col = vbox(6);
    vlayout(col)->addWidget(line(fmt::format("Show “{}” on:", d.name), 13));
    if (d.servers.empty()) vlayout(col)->addWidget(line("No server entries yet.", 12, TextStyle::Muted));
    for (const std::string& server : d.servers) {
      auto* box = new QCheckBox(qt(server));
      box->setChecked(d.entries.contains(server));
      // `clicked` carries the new state of the box. The server's name is copied because the
      // handler outlives the modal's data that the loop refers to.
      QObject::connect(box, &QCheckBox::clicked, box,
                       [send = send, server](bool on) { send(message::ToggleServerScope{server, on}); });
      vlayout(col)->addWidget(box);
    }
    vlayout(col)->addWidget(line("Unchecked everywhere means “shown on every server”.", 11, TextStyle::Muted));
    QWidget* row = hbox(10);
    hlayout(row)->addStretch(1);
    // Closing is enough: every tick has already sent its own message, so there is nothing to
    // confirm and no Cancel to undo it.
    hlayout(row)->addWidget(primary(QStringLiteral("Done"), sends(send, Message{message::CloseModal{}})));
    vlayout(col)->addWidget(row);
    return col;
  }
  // The larger dialogs are built elsewhere and get the overlay's parts to fill in. Both share
  // dialogs use the same `ShareParts`, as only one modal is shown at a time.
  QWidget* operator()(const modals::TransferDialog& d) const { return transfer_offer_view(d, send, transfer); }
  QWidget* operator()(const modals::ShareAtlasDialog& d) const { return share_atlas_view(d, send, share); }
  QWidget* operator()(const modals::ShareDialog& d) const { return share_view(d, send, share); }
  QWidget* operator()(const modals::CopyDialog& d) const { return copy_view(d, send, input, confirm); }
  QWidget* operator()(const modals::SecretsReview& d) const { return secrets_view(d, secret_groups, send); }
};

// The lambdas that return literals name `std::string` as their result because `std::visit` needs
// one return type from all of them.
std::string title_of(const Modal& m) {
  return std::visit(Overloaded{
                        [](const modal::NewArea&) -> std::string { return "New area"; },
                        [](const modal::DeleteArea&) -> std::string { return "Delete area"; },
                        [](const modal::NewAtlas&) -> std::string { return "New folder"; },
                        [](const modal::DeleteAtlas&) -> std::string { return "Delete folder"; },
                        [](const modal::MoveArea&) -> std::string { return "Move to folder"; },
                        [](const modal::Scope&) -> std::string { return "Show on servers"; },
                        [](const modals::TransferDialog& d) { return fmt::format("Transfer “{}”", d.subject.name); },
                        [](const modals::ShareAtlasDialog& d) { return fmt::format("Share folder “{}”", d.atlas_name); },
                        [](const modals::ShareDialog& d) { return fmt::format("Share “{}”", d.area_name); },
                        [](const modals::CopyDialog& d) -> std::string {
                          return d.duplicate ? "Duplicate map" : "Copy to my maps";
                        },
                        [](const modals::SecretsReview&) -> std::string { return "Secrets in this area"; },
                    },
                    m);
}

// The typed name is left out for New area and New folder: going from "" to "Cave" gives an equal
// key, so the field being typed in survives. Each kind of dialog has its own alternative in the
// variant, so a switch from one kind to another always changes the key.
DialogShape shape_key(const Modal& m, const std::vector<modals::SecretGroup>& groups) {
  return std::visit(
      Overloaded{
          [](const modal::NewArea& d) -> DialogShape { return std::tuple{d.error}; },
          [](const modal::DeleteArea& d) -> DialogShape { return std::tuple{d.area, d.name, d.rooms}; },
          [](const modal::NewAtlas& d) -> DialogShape { return std::tuple{d.error, d.local, d.cloud_available}; },
          [](const modal::DeleteAtlas& d) -> DialogShape { return std::tuple{d.name, d.maps}; },
          [](const modal::MoveArea& d) -> DialogShape { return std::tuple{d.area, d.name, d.folders}; },
          [](const modal::Scope& d) -> DialogShape {
            // With servers a and b and an entry for b, this gives (a, false), (b, true). Ticking a
            // then changes the key and rebuilds the card.
            std::vector<std::pair<std::string, bool>> servers;
            for (const auto& s : d.servers) servers.emplace_back(s, d.entries.contains(s));
            return std::tuple{d.name, std::move(servers)};
          },
          [](const modals::TransferDialog& d) -> DialogShape { return transfer_shape_key(d); },
          [](const modals::ShareAtlasDialog& d) -> DialogShape { return share_atlas_shape_key(d); },
          [](const modals::ShareDialog& d) -> DialogShape { return share_shape_key(d); },
          [](const modals::CopyDialog& d) -> DialogShape { return copy_shape_key(d); },
          [&](const modals::SecretsReview& d) -> DialogShape { return secrets_shape_key(d, groups); },
      },
      m);
}

}  // namespace

// The backdrop is constructed before `send_`, so its handler captures `this` and reads `send_`
// only when it runs. Capturing the parameter by reference would leave it dangling.
DialogOverlay::DialogOverlay(Send send, QWidget* parent)
    : Backdrop(parent, theme::to_qcolor(look().overlay), [this] { send_(message::CloseModal{}); }, true),
      send_(std::move(send)) {
  setObjectName(QStringLiteral("map-editor-dialog"));
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  centre_ = new QVBoxLayout;
  // One stretch above and one below; the card goes in between them at index 1, which keeps it
  // centred.
  centre_->addStretch(1);
  centre_->addStretch(1);
  across->addLayout(centre_);
  across->addStretch(1);
  auto* l = new QVBoxLayout(this);
  l->addLayout(across);
}

// Called with the modal's current state after any change; it works out for itself whether to
// rebuild or to update in place.
void DialogOverlay::show_modal(const Modal& modal, const mapper::AtlasCache& atlas) {
  std::vector<modals::SecretGroup> groups;
  if (const auto* r = std::get_if<modals::SecretsReview>(&modal); r != nullptr && r->entities) {
    // Worked out before the key because both the key and the body need the names. While the
    // entities are loading the groups stay empty.
    groups = modals::secret_groups(atlas, r->area, *r->entities);
  }
  // The callback refers to locals by reference, so it has to run inside `update`. The result tells
  // the steps below whether the fields are new.
  const bool rebuilt = region_.update(shape_key(modal, groups), [&] {
    // The old pointers belong to the card about to go, and many bodies set neither, so they are
    // cleared before the visit.
    input_ = nullptr;
    confirm_ = nullptr;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("dialog-card"));
    // A press inside the card is the dialog's, never the backdrop's.
    card->setAttribute(Qt::WA_NoMousePropagation);
    card->setFixedWidth(card_width(modal));
    const auto& t = look();
    card->setStyleSheet(QString::fromStdString(
        fmt::format("#dialog-card {{ background: {}; border: 1px solid {}; border-radius: 5px; }}"
                    " QCheckBox, QRadioButton {{ font-size: 13px; spacing: 8px; color: {}; }}",
                    view_kit::css(kCard), view_kit::css(kCardBorder), view_kit::css(t.text))) +
                        view_kit::dialog_style_sheet());
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QLabel* title = view_kit::text(qt(title_of(modal)), 14);
    title->setFixedHeight(34);
    title->setContentsMargins(10, 0, 10, 0);
    col->addWidget(title);
    QWidget* body = std::visit(Body{send_, input_, confirm_, transfer_, share_, groups}, modal);
    // The new card's friend holder starts without the old list. Without the reset, an unchanged
    // friend key would count as already shown and the new holder would stay unfilled. The old list
    // goes with the old card, so its pointer is dropped too.
    friends_region_.reset();
    friends_shown_ = nullptr;
    // Needs the body to have a layout. The side margins of 14 are the ones the secrets list
    // subtracts from its width.
    body->layout()->setContentsMargins(14, 14, 14, 14);
    col->addWidget(body);
    if (card_ != nullptr) {
      centre_->removeWidget(card_);
      // Hidden at once so that two cards do not show together, but deleted later: the press that
      // led here may have come from a button on this card, whose signal could still be running.
      card_->hide();
      card_->deleteLater();
    }
    card_ = card;
    centre_->insertWidget(1, card_);
    // Only bodies with a name field set `input_`, and it takes focus once it is in place, so
    // typing can start straight away.
    if (input_ != nullptr) input_->setFocus();
  });
  if (const auto* t = std::get_if<modals::TransferDialog>(&modal)) {
    // Text is pushed into the filter only when the card was kept; a rebuilt one has a new field.
    if (!rebuilt) view_kit::set_live_text(transfer_.filter, qt(t->filter));
    if (transfer_.friends != nullptr) {
      // The list has a region of its own, so a change of filter or selection replaces the friend
      // buttons and leaves the field being typed in alone.
      friends_region_.update(FriendsShape(transfer_friends_key(*t)), [&] {
        view_kit::replace_widget(transfer_.friends, friends_shown_, transfer_friend_buttons(*t, send_));
      });
    }
    return;
  }
  if (const auto* a = std::get_if<modals::ShareDialog>(&modal)) {
    if (!rebuilt) view_kit::set_live_text(share_.filter, qt(a->filter));
    if (share_.recipients != nullptr) {
      friends_region_.update(FriendsShape(share_recipients_key(*a)), [&] {
        view_kit::replace_widget(share_.recipients, friends_shown_, share_recipients(*a, send_));
      });
    }
    return;
  }
  // Both share dialogs give a `RecipientsShape`, so their friend keys can be equal. What fills the
  // list after a switch between them is the reset during the rebuild.
  if (const auto* f = std::get_if<modals::ShareAtlasDialog>(&modal)) {
    if (!rebuilt) view_kit::set_live_text(share_.filter, qt(f->filter));
    if (share_.recipients != nullptr) {
      friends_region_.update(FriendsShape(share_atlas_recipients_key(*f)), [&] {
        view_kit::replace_widget(share_.recipients, friends_shown_, share_atlas_recipients(*f, send_));
      });
    }
    return;
  }
  // The name is typed in place; Create follows whether there is one.
  const std::string* name = nullptr;
  if (const auto* a = std::get_if<modal::NewArea>(&modal)) name = &a->name;
  if (const auto* f = std::get_if<modal::NewAtlas>(&modal)) name = &f->name;
  bool busy = false;
  if (const auto* c = std::get_if<modals::CopyDialog>(&modal)) {
    name = &c->name;
    busy = c->busy;
  }
  // The remaining dialogs have no typed name and end here. Past this point `input_` is set, since
  // each of the three bodies with a name creates its field.
  if (name == nullptr) return;
  if (!rebuilt) view_kit::set_live_text(input_, qt(*name));
  // For example "Cave" turns the button on and "  " turns it off, and a copy under way keeps it
  // off whatever the name.
  if (confirm_ != nullptr) confirm_->setEnabled(!busy && !blank(*name));
}

}  // namespace korvel::ui::map_editor_window::view
