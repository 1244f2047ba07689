/*
 * Builds the widget trees for copying a map and for reviewing its secrets, and the keys that tell
 * whether a tree has to be built again. Neither view holds state: a call makes a new tree from the
 * dialog's data, and presses go out as messages through `send`. The typed name is left out of the
 * copy key, so the caller keeps the name field and the confirm button it is handed and updates
 * them in place. Whatever else a tree shows has to reach its key to appear on screen.
 */
#include "ui/windows/map_editor_window/view/copy_secrets_view.h"

#include <algorithm>

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/unicode_space.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/map_editor_window/view/share_atlas_view.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using view_kit::qt;
using view_kit::sends;
using view_kit::line;
using view_kit::TextStyle;

// Overload resolution picks the wrapper from the message the argument converts to: `copy::Confirm`
// becomes a `message::Copy`, `secrets::Jump` a `message::Secrets`.
Message of(modals::CopyMessage m) { return message::Copy{std::move(m)}; }
Message of(modals::SecretsMessage m) { return message::Secrets{std::move(m)}; }

// The leading stretch takes the spare width, which holds the buttons at the right edge. `second`
// may be null, as for the review's lone Close.
QWidget* button_row(QPushButton* first, QPushButton* second = nullptr) {
  QWidget* row = hbox(10);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(first);
  if (second != nullptr) hlayout(row)->addWidget(second);
  return row;
}

// The card's inner width, for the height of wrapped rows.
constexpr int kBodyWidth = 380 - 2 * 14;

// A list that scrolls once it is taller than `most`.
QScrollArea* scrolling(QWidget* content, int most) {
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  QLayout* l = content->layout();
  // Wrapped text makes the height depend on the width, and the content has no final width yet, so
  // it is measured at 380 - 28 = 352. That has to agree with the card width and the side margins
  // of 14 that the dialog overlay sets.
  const int tall = l->hasHeightForWidth() ? l->totalHeightForWidth(kBodyWidth) : l->totalSizeHint().height();
  // With a `most` of 320, content 200 tall gets 200 and needs no scrolling, while content 500 tall
  // gets 320 and scrolls.
  scroll->setFixedHeight(std::min(most, tall));
  return scroll;
}

}  // namespace

// Sets both `input` and `confirm` on every call, whichever form is shown. They point into the
// returned tree, so they are good only as long as that tree is.
QWidget* copy_view(const modals::CopyDialog& d, const Send& send, QLineEdit*& input, QPushButton*& confirm) {
  QWidget* col = vbox(10);
  vlayout(col)->addWidget(line(
      d.duplicate
          ? fmt::format("Makes a second copy of “{}” that you own — useful for sharing a version with some secrets "
                        "unmarked.",
                        d.area_name)
          : fmt::format("Creates your own editable copy of “{}” exactly as you currently see it. Anything not shared "
                        "with you is not copied.",
                        d.area_name),
      12));
  input = view_kit::text_input("copy-name", QStringLiteral("name for your copy"), d.name,
                               [send](std::string t) { send(of(modals::copy::NameChanged{std::move(t)})); },
                               sends(send, of(modals::copy::Confirm{})));
  vlayout(col)->addWidget(input);
  if (d.duplicate) {
    vlayout(col)->addWidget(line("The duplicate starts inactive — it won't be used to find your location, so it won't "
                                 "compete with this map. Activate it any time from the area list.",
                                 11, TextStyle::Muted));
  }
  if (d.error) vlayout(col)->addWidget(line(*d.error, 12, TextStyle::Danger));
  if (d.notice) vlayout(col)->addWidget(success_line(*d.notice));
  // Offered for a plain copy alone. The panel shows nothing of the atlas itself, which is why the
  // key records just whether there is one.
  if (!d.duplicate && d.atlas) {
    QWidget* whole = vbox(6);
    vlayout(whole)->addWidget(rule());
    vlayout(whole)->addWidget(line("This map belongs to an atlas you can see. You can fork the whole atlas instead — "
                                   "every member you're allowed to copy comes along, with links between them "
                                   "re-pointed at your copies.",
                                   11, TextStyle::Muted));
    QPushButton* fork = view_kit::button(QStringLiteral("Copy whole atlas…"), theme::builtins::button::secondary, {},
                                         sends(send, of(modals::copy::CopyWholeAtlas{})), 12,
                                         QStringLiteral("copy-whole-atlas"));
    fork->setEnabled(!d.busy);
    QWidget* row = hbox(0);
    hlayout(row)->addWidget(fork);
    hlayout(row)->addStretch(1);
    vlayout(whole)->addWidget(row);
    vlayout(col)->addWidget(whole);
  }
  QPushButton* cancel = view_kit::button(QStringLiteral("Cancel"), theme::builtins::button::secondary, {},
                                         sends(send, Message{message::CloseModal{}}), 13);
  confirm = view_kit::button(d.busy ? QStringLiteral("Copying…") : QStringLiteral("Copy"),
                             theme::builtins::button::primary, {}, sends(send, of(modals::copy::Confirm{})), 13,
                             QStringLiteral("confirm-copy"));
  // A name of spaces alone trims to nothing and leaves the button off. The overlay applies the
  // same rule after each typed change, so the two have to stay alike.
  confirm->setEnabled(!d.busy && !trim_unicode_space(d.name).empty());
  vlayout(col)->addWidget(button_row(cancel, confirm));
  return col;
}

CopyShape copy_shape_key(const modals::CopyDialog& d) {
  // Filled by position, so the order must follow the fields of `CopyShape`. The error and notice
  // share a type, as do the three flags at the end, and swapping them would still compile.
  return {d.generation, d.area_name, d.error, d.notice, d.atlas.has_value(), d.busy, d.duplicate};
}

// `entities` has three states: none means loading, an empty list means no secrets, and otherwise
// the rows come from `groups`, which must have been made from the same entities.
QWidget* secrets_view(const modals::SecretsReview& d, const std::vector<modals::SecretGroup>& groups,
                      const Send& send) {
  QWidget* col = vbox(10);
  if (d.error) vlayout(col)->addWidget(line(*d.error, 12, TextStyle::Danger));
  if (!d.entities) {
    vlayout(col)->addWidget(line("Loading…", 13));
  } else if (d.entities->empty()) {
    vlayout(col)->addWidget(line("No secrets in this area.", 13));
  } else {
    QWidget* list = vbox(10);
    for (const modals::SecretGroup& g : groups) {
      QWidget* group = vbox(2);
      vlayout(group)->addWidget(line(g.heading, 11, TextStyle::Muted));
      for (const auto& [label, entity] : g.rows) {
        QWidget* row = hbox(8);
        QHBoxLayout* content = nullptr;
        // `content` is handed back by `flat_row_button` as the layout inside the button; the label
        // goes there so that a press anywhere on it jumps.
        QPushButton* jump = flat_row_button(sends(send, of(modals::secrets::Jump{entity})), false, content);
        jump->setObjectName(QStringLiteral("secret-row"));
        QLabel* name = line(label, 13);
        // The label's own width is ignored, so a long name cannot push Unmark out of a list that
        // has no horizontal scroll bar.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        content->addWidget(name, 1);
        // A push button takes its size hint from its text and icon, not from a layout placed in
        // it, so the label's height is passed on by hand.
        jump->setMinimumHeight(content->sizeHint().height());
        hlayout(row)->addWidget(jump, 1);
        hlayout(row)->addWidget(view_kit::button(QStringLiteral("Unmark"), theme::builtins::button::secondary, {},
                                                 sends(send, of(modals::secrets::Unmark{entity})), 12,
                                                 QStringLiteral("unmark-secret")));
        vlayout(group)->addWidget(row);
      }
      vlayout(list)->addWidget(group);
    }
    vlayout(col)->addWidget(scrolling(list, 320));
  }
  vlayout(col)->addWidget(button_row(view_kit::button(QStringLiteral("Close"), theme::builtins::button::secondary, {},
                                                      sends(send, Message{message::CloseModal{}}), 13)));
  return col;
}

SecretsShape secrets_shape_key(const modals::SecretsReview& d, const std::vector<modals::SecretGroup>& groups) {
  // The count tells loading from empty: none against 0, though both have no rows.
  SecretsShape k{d.generation, d.error, d.entities ? std::optional(d.entities->size()) : std::nullopt, {}};
  // The rows of the groups are joined in order, so a renamed, added, removed or moved secret
  // changes the key.
  for (const modals::SecretGroup& g : groups) k.rows.insert(k.rows.end(), g.rows.begin(), g.rows.end());
  return k;
}

}  // namespace korvel::ui::map_editor_window::view
