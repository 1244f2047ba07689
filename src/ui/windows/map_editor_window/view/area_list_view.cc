/*
 * Draws the area list: a fixed header, an optional server switch, and a scrolling column of
 * headings, folders and maps. show_model gets the entries from the model, reduces them to a shape
 * key and hands it to region_ with a callback that rebuilds the widgets. In a rebuild, Builder is
 * visited with the entries in order and adds a widget for each. Clicks change nothing here; they
 * go out as messages through Send, and their effect shows at the next show_model. When no rebuild
 * took place, only the text of an open rename field is brought up to date.
 */
#include "ui/windows/map_editor_window/view/area_list_view.h"

#include <fmt/format.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/overloaded.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/map_editor_window/area_list/area_list.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using view_kit::qt;
using view_kit::sends;
namespace al = area_list;

// Names what a row of the list stands for (an area, a folder, a switch), so
// that the row holding the focus is found again in a rebuilt list.
constexpr char kRowKey[] = "korvel-row";

// The colon stays even without an id, so "loose" gives "loose:". Keys are compared as whole
// strings, so both the widget's property and the lookup have to be made here.
QString row_key(std::string_view kind, std::string_view id = {}) {
  return QString::fromStdString(fmt::format("{}:{}", kind, id));
}
// A folder with an atlas is told apart by its id; the loose and unassigned groups have fixed keys.
// The unassigned key has to equal the one its header sets in Builder.
QString folder_key(const GroupKey& key) {
  switch (key.kind) {
    case GroupKey::Kind::Atlas: return row_key("folder", key.atlas.to_string());
    case GroupKey::Kind::Loose: return row_key("loose");
    case GroupKey::Kind::Unassigned: break;
  }
  return row_key("unassigned");
}

// The row of the list the focus is in: the focused control's own key, or
// that of the row it sits in.
std::optional<QString> focused_row(const QWidget* list) {
  // Climbing the parents lets a small button inside a row answer with that row's key. The walk
  // stops at the list, so focus on the list itself gives none. If the focus lies outside the list,
  // the walk runs on to the top of the window, so the caller first checks that it is inside.
  for (const QWidget* w = QApplication::focusWidget(); w != nullptr && w != list; w = w->parentWidget()) {
    const QVariant key = w->property(kRowKey);
    if (key.isValid()) return key.toString();
  }
  return std::nullopt;
}

// One alpha for the text badges and for the lock icon, which is colored through a stylesheet
// instead, so that they look equally faint.
constexpr float kBadge = 0.45F;

QLabel* badge(const QString& text, const QString& tooltip = {}) {
  QLabel* l = dim_text(text, 10, kBadge);
  l->setToolTip(tooltip);
  return l;
}

// Two equal keys mean the widgets on screen can stay. Something newly drawn from an entry has to
// be added here as well, or a change in it alone will not alter the key. The bool in front of the
// two heading kinds keeps a group label and a class heading with the same text from comparing
// equal.
ListShape shape_key(const Model& m, const std::vector<al::Entry>& entries) {
  ListShape key{m.server_name, m.show_all_atlases, {}};
  std::vector<EntryShape>& shapes = std::get<2>(key);
  shapes.reserve(entries.size());
  for (const al::Entry& e : entries) {
    shapes.push_back(std::visit(
        Overloaded{
            [](const al::entry::GroupLabel& g) -> EntryShape { return std::tuple{false, g.text}; },
            [](const al::entry::ClassHeading& h) -> EntryShape { return std::tuple{true, h.text}; },
            [](const al::entry::UnassignedHeader& u) -> EntryShape { return std::tuple{u.count, u.collapsed}; },
            [](const al::entry::FolderHeader& f) -> EntryShape {
              // The rename goes in as open or not, without its text: otherwise each typed letter
              // would change the key and replace the field under the cursor. The atlas id tells
              // apart two folders that look the same.
              return std::tuple{f.folder.name, f.folder.rows.size(), f.folder.manageable, f.folder.local,
                                f.collapsed, f.renaming.has_value(), f.folder.key.atlas.value};
            },
            [](const al::entry::Row& r) -> EntryShape {
              const auto& a = r.area;
              return std::tuple{a.id, a.name, a.owner, a.mine, a.can_edit, a.can_admin, a.active, a.is_copy,
                                a.has_secrets, a.local, a.scope_target.has_value(), r.open, r.offer_move,
                                r.renaming.has_value(), a.session};
            },
        },
        e));
  }
  return key;
}

// Moves what `row` holds onto a first line and gives back a second line
// under it, for a narrow list's action buttons.
QHBoxLayout* second_line(QHBoxLayout* row) {
  // The items are taken from the front until the row is empty, which keeps their order. What is to
  // stay on the first line must therefore be added before this call, and later widgets belong in
  // the returned line, not in the row.
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  auto* first = new QHBoxLayout;
  first->setSpacing(row->spacing());
  while (QLayoutItem* item = row->takeAt(0)) first->addItem(item);
  lines->addLayout(first);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(2);
  lines->addLayout(actions);
  row->addLayout(lines, 1);
  return actions;
}

// Another line of actions under `line`, in the lines second_line made: the
// named actions do not fit beside the icons in a narrow pane.
QHBoxLayout* next_line(QHBoxLayout* line) {
  // The stretch closes the finished line so that its buttons stay at the left. A nested layout has
  // the layout it was added to as its parent, which is how the column of lines is found; the line
  // must come from second_line or from here.
  line->addStretch(1);
  auto* next = new QHBoxLayout;
  next->setSpacing(line->spacing());
  qobject_cast<QBoxLayout*>(line->parent())->addLayout(next);
  return next;
}

// A button does not grow to the layout inside it by itself.
void fit(QPushButton* b) { b->setMinimumHeight(b->layout()->sizeHint().height()); }

// The list is narrow: its row and folder buttons are drawn tight.
QPushButton* tight(QPushButton* b) {
  view_kit::style_button(b, theme::builtins::button::toolbar, {2, 4, 2, 4});
  // A button that holds a layout gets a fixed smallest size, as its own size hint knows nothing of
  // the layout. One with plain text takes its hint, read after the styling because the padding
  // counts in it.
  if (b->layout() != nullptr) {
    b->layout()->setContentsMargins(4, 2, 4, 2);
    b->setMinimumSize(24, 22);
  } else {
    b->setMinimumWidth(b->sizeHint().width());
  }
  return b;
}

// Has one overload for each kind of entry, so std::visit picks the drawing by type. It holds
// references to the pane's Send and rename pointer and must not outlive the rebuild that made it.
// The const operators can still set rename_, because the constness of the builder does not reach
// the pointer it refers to.
class Builder {
 public:
  Builder(const Send& send, QVBoxLayout* into, QLineEdit*& rename) : send_(send), into_(into), rename_(rename) {}

  void operator()(const al::entry::GroupLabel& g) const {
    QLabel* l = dim_text(qt(g.text), 12, 0.6F);
    l->setContentsMargins(6, 8, 6, 2);
    into_->addWidget(l);
  }
  void operator()(const al::entry::ClassHeading& h) const {
    QLabel* l = view_kit::text(qt(h.text), 13);
    l->setContentsMargins(6, 10, 6, 2);
    into_->addWidget(l);
  }
  void operator()(const al::entry::UnassignedHeader& u) const {
    // Filled in by flat_row_button with the layout inside the button, where the row's labels are
    // then placed.
    QHBoxLayout* row = nullptr;
    QPushButton* b = flat_row_button(sends(send_, Message{message::ToggleCollapsed{GroupKey::unassigned()}}), false, row);
    b->setObjectName(QStringLiteral("unassigned-header"));
    b->setProperty(kRowKey, row_key("unassigned"));
    row->setSpacing(6);
    row->addWidget(dim_text(u.collapsed ? QStringLiteral("▸") : QStringLiteral("▾"), 10, 0.6F));
    row->addWidget(view_kit::text(QStringLiteral("Unassigned"), 13));
    row->addStretch(1);
    row->addWidget(badge(QString::number(u.count)));
    into_->addWidget(b);
  }
  void operator()(const al::entry::FolderHeader& f) const {
    // The field stands in place of the header, with no row key and no buttons. Storing it in
    // rename_ lets show_model focus it and refresh its text later; folders and areas share that
    // one pointer.
    if (f.renaming) {
      rename_ = view_kit::text_input(
          "folder-rename", QStringLiteral("folder name"), *f.renaming,
          [send = send_](std::string t) { send(message::AtlasRenameChanged{std::move(t)}); },
          sends(send_, Message{message::CommitAtlasRename{}}));
      into_->addWidget(rename_);
      return;
    }
    QHBoxLayout* row = nullptr;
    QPushButton* b = flat_row_button(sends(send_, Message{message::ToggleCollapsed{f.folder.key}}), false, row);
    b->setObjectName(QStringLiteral("folder-header"));
    b->setProperty(kRowKey, folder_key(f.folder.key));
    row->setSpacing(6);
    row->addWidget(dim_text(f.collapsed ? QStringLiteral("▸") : QStringLiteral("▾"), 10, 0.6F));
    row->addWidget(view_kit::text(qt(f.folder.name), 13));
    row->addWidget(
        badge(f.folder.rows.empty() ? QStringLiteral("empty") : QString::number(f.folder.rows.size())));
    row->addStretch(1);
    // A manageable local folder gets one line with New, Rename and Delete. A manageable one that
    // is not local gets Share, Transfer and Servers on a further line, and one that is neither
    // manageable nor local gets just Servers. Groups without an atlas get no actions.
    if (f.folder.key.kind == GroupKey::Kind::Atlas && (f.folder.manageable || !f.folder.local)) {
      const map::AtlasId atlas = f.folder.key.atlas;
      row = second_line(row);
      if (f.folder.manageable) {
        row->addWidget(tight(glyph_button(glyph::kPlus, 12, QStringLiteral("New map in folder"),
                                    sends(send_, Message{message::OpenNewAreaInAtlas{atlas}}))));
        row->addWidget(tight(glyph_button(glyph::kPencil, 12, QStringLiteral("Rename folder"),
                                    sends(send_, Message{message::StartAtlasRename{atlas}}))));
        row->addWidget(tight(glyph_button(glyph::kTrash, 12, QStringLiteral("Delete folder"),
                                    sends(send_, Message{message::OpenDeleteAtlas{atlas}}))));
      }
      if (!f.folder.local) row = next_line(row);
      if (f.folder.manageable) {
        if (!f.folder.local) {
          row->addWidget(
              tight(text_button(QStringLiteral("Share…"), 11, sends(send_, Message{message::OpenShareAtlas{atlas}}))));
          row->addWidget(tight(
              text_button(QStringLiteral("Transfer…"), 11, sends(send_, Message{message::OpenTransferAtlas{atlas}}))));
        }
      }
      if (!f.folder.local) {
        row->addWidget(tight(text_button(QStringLiteral("Servers…"), 11,
                                   sends(send_, Message{message::OpenServerScopes{ScopeTarget{atlas}}}))));
      }
      row->addStretch(1);
    }
    fit(b);
    into_->addWidget(b);
  }
  // Draws one map: the name, its badges, and, for the open map alone, the action lines below. A
  // rename replaces the row with a text field, as for folders.
  void operator()(const al::entry::Row& r) const {
    const al::AreaSummary& a = r.area;
    if (r.renaming) {
      rename_ = view_kit::text_input(
          "area-rename", QStringLiteral("area name"), *r.renaming,
          [send = send_](std::string t) { send(message::AreaRenameChanged{std::move(t)}); },
          sends(send_, Message{message::CommitAreaRename{}}));
      QFont font = rename_->font();
      font.setPixelSize(14);
      rename_->setFont(font);
      into_->addWidget(rename_);
      return;
    }
    QHBoxLayout* row = nullptr;
    QPushButton* b = flat_row_button(sends(send_, Message{message::SelectArea{a.id}}), r.open, row);
    b->setObjectName(r.open ? QStringLiteral("open-area-row") : QStringLiteral("area-row"));
    b->setProperty(kRowKey, row_key("area", a.id.to_string()));
    QLabel* name = dim_line(qt(a.name), 14, a.active ? 1.0F : 0.4F);
    name->setObjectName(QStringLiteral("area-name"));
    // Ignoring the label's own width lets a long name shrink instead of pushing the badges out of
    // the narrow list; 40 pixels of it remain at least, and the stretch gives it the spare room.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(40);
    row->addWidget(name, 1);
    if (!a.active) row->addWidget(badge(QStringLiteral("Inactive"), QStringLiteral("Not used to find your location as you play")));
    if (a.has_secrets) {
      QLabel* lock = view_kit::icon(glyph::kLock, 10);
      lock->setStyleSheet(QString::fromStdString(fmt::format("color: {};", view_kit::css(look().text.scale_alpha(kBadge)))));
      row->addWidget(lock);
    }
    if (a.is_copy) {
      row->addWidget(badge(QStringLiteral("copy"),
                           QStringLiteral("One of several copies of the same map — open it to pick the active copy")));
    }
    if (a.owner) {
      row->addWidget(badge(qt(fmt::format("owned by {}", *a.owner)),
                           qt(fmt::format("Re-shared: {} shared a map owned by {}", a.sharer.value_or("a friend"), *a.owner))));
    }
    if (!a.mine) {
      // Admin is tested first, so a map with both rights shows "admin" alone; with neither it
      // shows no badge, as do the user's own maps.
      if (a.can_admin) {
        row->addWidget(badge(QStringLiteral("admin")));
      } else if (a.can_edit) {
        row->addWidget(badge(QStringLiteral("edit")));
      }
    }
    if (r.open) {
      // The open row's actions take a line of their own under its name.
      row = second_line(row);
      row->addWidget(tight(glyph_button(a.active ? glyph::kToggleOn : glyph::kToggleOff, 12,
                                  a.active ? QStringLiteral("Active — click to deactivate")
                                           : QStringLiteral("Inactive — click to activate"),
                                  sends(send_, Message{message::ToggleAreaActive{a.id}}))));
      // Folders are the user's own: only an own map that lives where they
      // do moves.
      if (a.mine && !a.session && r.offer_move) {
        row->addWidget(tight(text_button(QStringLiteral("Move…"), 11, sends(send_, Message{message::OpenMoveArea{a.id}}))));
      }
      if (a.mine || a.can_admin) {
        row->addWidget(tight(glyph_button(glyph::kPencil, 12, {}, sends(send_, Message{message::StartAreaRename{a.id}}))));
        row->addWidget(tight(glyph_button(glyph::kTrash, 12, {}, sends(send_, Message{message::OpenDeleteArea{a.id}}))));
      }
      // The further line is made only when it will hold a button, so other rows stay shorter. The
      // closing stretch then falls on whichever line came last.
      if (a.transferable() || a.scope_target) row = next_line(row);
      if (a.transferable()) {
        row->addWidget(
            tight(text_button(QStringLiteral("Transfer…"), 11, sends(send_, Message{message::OpenTransferArea{a.id}}))));
      }
      if (a.scope_target) {
        row->addWidget(tight(
            text_button(QStringLiteral("Servers…"), 11, sends(send_, Message{message::OpenServerScopes{*a.scope_target}}))));
      }
      row->addStretch(1);
    }
    // Must come last: the height is read from the layout as it stands, so lines added afterwards
    // would not be counted.
    fit(b);
    into_->addWidget(b);
  }

 private:
  const Send& send_;
  QVBoxLayout* into_;
  QLineEdit*& rename_;
};

}  // namespace

// The callback is moved into send_ before the body runs, so the buttons below must use the member,
// not the emptied parameter. The header takes place 0 of the column and the scroll area place 1,
// which show_model relies on when it inserts the switch between them.
AreaListPane::AreaListPane(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setObjectName(QStringLiteral("area-list"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString::fromStdString(fmt::format("#area-list {{ background: {}; }}", view_kit::css(look().surface))));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  QWidget* header = hbox(4, 8, 8);
  hlayout(header)->addWidget(view_kit::text(QStringLiteral("Areas"), 14));
  hlayout(header)->addStretch(1);
  hlayout(header)->addWidget(glyph_button(glyph::kPlus, 12, QStringLiteral("New map"), sends(send_, Message{message::OpenNewArea{}})));
  hlayout(header)->addWidget(
      glyph_button(glyph::kFolderPlus, 12, QStringLiteral("New folder"), sends(send_, Message{message::OpenNewAtlas{}})));
  column_->addWidget(header);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
  column_->addWidget(scroll_, 1);
}

void AreaListPane::show_model(const Model& m) {
  const std::vector<al::Entry> entries = al::build(m);
  const bool rebuilt = region_.update(shape_key(m, entries), [&] {
    // A click on a row rebuilds the list under it: the focus stays in the
    // list, on the same row where it still is, rather than passing down the
    // window's chain into the inspector as its control goes.
    const bool had_focus = QApplication::focusWidget() != nullptr && isAncestorOf(QApplication::focusWidget());
    // Read before the pane takes the focus on the next line, after which the old row could no
    // longer be found. If that row is gone from the new list, the focus simply stays on the pane.
    const std::optional<QString> row = had_focus ? focused_row(this) : std::nullopt;
    if (had_focus) setFocus(Qt::OtherFocusReason);
    if (toggle_ != nullptr) {
      // Hidden at once because deleteLater leaves the widget alive until the event loop runs
      // again. Deleting it directly could destroy a button whose click is still being handled.
      toggle_->hide();
      toggle_->deleteLater();
    }
    toggle_ = nullptr;
    if (m.server_name) {
      // One above the other: side by side, a narrow list clips the server's name.
      toggle_ = vbox(2);
      vlayout(toggle_)->setContentsMargins(8, 0, 8, 4);
      const bool all = m.show_all_atlases;
      QPushButton* server = view_kit::button(
          qt(fmt::format("This server ({})", *m.server_name)),
          all ? theme::builtins::button::toolbar : theme::builtins::button::list_item_selected, {},
          sends(send_, Message{message::SetShowAllAtlases{false}}), 11);
      server->setProperty(kRowKey, row_key("this-server"));
      vlayout(toggle_)->addWidget(server);
      QPushButton* every = view_kit::button(
          QStringLiteral("All atlases"), all ? theme::builtins::button::list_item_selected : theme::builtins::button::toolbar,
          {}, sends(send_, Message{message::SetShowAllAtlases{true}}), 11);
      every->setProperty(kRowKey, row_key("all-atlases"));
      vlayout(toggle_)->addWidget(every);
      // Place 1 is just under the header and pushes the scroll area down. Without a server name no
      // switch is made and the list follows the header directly.
      column_->insertWidget(1, toggle_);
    }
    // The old field goes with the old content, so the pointer is reset before building; otherwise
    // a list without a rename would leave it dangling for the code after the rebuild.
    rename_ = nullptr;
    QWidget* content = vbox(2, 4);
    Builder build(send_, vlayout(content), rename_);
    for (const al::Entry& e : entries) std::visit(build, e);
    vlayout(content)->addStretch(1);
    // Taking the old content out first matters: setWidget deletes the widget it replaces on the
    // spot, perhaps a row in the middle of its own click. Once taken, it is also no longer among
    // the pane's children searched below.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
    shown_ = content;
    if (row) {
      for (QWidget* w : findChildren<QWidget*>()) {
        // The old switch is still a child of the pane and carries the same keys as the new one;
        // the visibility test passes over it because it was hidden above.
        if (w->property(kRowKey).toString() == *row && w->isVisibleTo(this)) {
          w->setFocus(Qt::OtherFocusReason);
          break;
        }
      }
    }
  });
  // Without a rebuild the field on screen is still the old one, so text changed in the model
  // reaches it here. A rebuilt field already got its text when it was made.
  if (!rebuilt && rename_ != nullptr) {
    if (m.renaming_area) view_kit::set_live_text(rename_, qt(m.renaming_area->second));
    if (m.renaming_atlas) view_kit::set_live_text(rename_, qt(m.renaming_atlas->second));
  }
  // Comes after the row's focus was restored, so an open rename field wins over the row that held
  // the focus before.
  if (rebuilt && rename_ != nullptr) rename_->setFocus();
}

}  // namespace korvel::ui::map_editor_window::view
