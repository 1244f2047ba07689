/*
 * Builds the side pane that shows the current area or what is selected in it, and keeps it up to
 * date. show_model() picks one of three forms: a note that there is no area, a read-only summary,
 * or the editing views. For each it makes a key of what the widgets are built from, and a rebuild
 * swaps the whole content. Values that change in place are written by callbacks gathered in
 * refresh_, which hold plain widget pointers and so are cleared before the content goes. Around a
 * rebuild the pane holds the keyboard focus and returns it only to content of the same kind.
 */
#include "ui/windows/map_editor_window/inspector/controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QApplication>
#include <QVBoxLayout>

#include "cloud/map/color/css_color.h"
#include "cloud/map/variants.h"
#include "cloud/mapper/atlas_cache.h"
#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/color_picker.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window::inspector {


namespace {

// The time is floored to whole days with no zone conversion, so 23:59 still gives the same day.
std::string date_of(const map::UtcTime& t) {
  return fmt::format("{:%Y-%m-%d}", std::chrono::floor<std::chrono::days>(t));
}

// An empty result means there is nothing to say, and area_view adds no line. A map the user does
// not own gets only its sharer, even if it was also copied. A copy made at rev 4 of a map now at
// rev 6 shows rev 4 and the note that the source has changed.
std::string provenance(const Model& m, const mapper::AtlasCache& atlas, const mapper::AreaCache& area) {
  const auto& meta = area.meta();
  if (meta.access && !meta.access->is_owner) return sharer_attribution(m, area.id());
  if (!meta.copied_from_area_id) return {};
  const mapper::AreaPtr source = atlas.get_area(*meta.copied_from_area_id);
  std::string line = fmt::format("Copied from {}", source ? fmt::format("“{}”", source->name()) : "a shared map");
  if (meta.copied_from_rev) line += fmt::format(" at rev {}", *meta.copied_from_rev);
  if (meta.copied_at) line += fmt::format(" on {}", date_of(*meta.copied_at));
  // Only a source found in the atlas, with a recorded rev, can be compared. Any difference counts,
  // not just a higher rev.
  if (source && meta.copied_from_rev && source->rev() != *meta.copied_from_rev) line += " (source has changed since)";
  return line;
}

// The room under the pointer, below the area's fields. It follows the
// pointer in place: a hover never rebuilds the pane, which would take the
// focus from a field being typed in.
void hovered_block(Ctx& c, const map::AreaId& area, QVBoxLayout* into) {
  QWidget* block = vbox(4);
  block->setObjectName(QStringLiteral("hovered-room"));
  QLabel* number = view_kit::text({}, 16);
  QLabel* title = view_kit::text({}, 13);
  QLabel* description = view_kit::text({}, 12);
  for (QLabel* l : {number, title, description}) vlayout(block)->addWidget(l);
  into->addWidget(block);
  // The callback keeps bare pointers to these labels, so show_model clears the refresh list before
  // it replaces the content. The area id is copied in, since the reference may not outlive this
  // call.
  c.refresh.push_back([block, number, title, description, area](const Model& m) {
    mapper::RoomPtr room;
    if (m.hovered_room && m.hovered_room->area_id == area) {
      // Looked up through the model passed to the callback, so a changed title or description
      // shows without a rebuild.
      if (const mapper::AreaPtr shown = m.mapper.get_current_atlas()->get_area(area)) {
        room = shown->get_room(m.hovered_room->room_number);
      }
    }
    // Hidden before the early return, or the block would keep showing the last room after the
    // pointer left it.
    block->setVisible(room != nullptr);
    if (!room) return;
    number->setText(qt(fmt::format("Room #{}", room->room_number)));
    title->setText(qt(room->title));
    description->setText(qt(room->description));
  });
}

// The name, room count, level, provenance, activity and copies are drawn once here. Another value
// shown the same way must also go into the AreaShape that content_key() fills, or it would go
// stale on screen.
QWidget* area_view(Ctx& c, const mapper::AtlasCache& atlas, const mapper::AreaCache& area) {
  const Model& m = c.model;
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(view_kit::text(qt(area.name()), 16));
  l->addWidget(view_kit::text(qt(fmt::format("{} room{} · level {}", area.rooms().size(), area.rooms().size() == 1 ? "" : "s", m.editor.level)), 13));
  if (const std::string line = provenance(m, atlas, area); !line.empty()) {
    l->addWidget(view_kit::text(qt(line), 12, TextStyle::Muted));
  }
  const map::AreaId id = area.id();
  const bool active = m.mapper.is_area_enabled(id);
  QWidget* activity = vbox(2);
  QWidget* status = hbox(6);
  hlayout(status)->addWidget(view_kit::text(QStringLiteral("This map:"), 12, TextStyle::Muted));
  QLabel* word = view_kit::text(active ? QStringLiteral("Active") : QStringLiteral("Inactive"), 12,
                                active ? TextStyle::Default : TextStyle::Muted);
  if (active) word->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(view_kit::dialog_theme().success))));
  hlayout(status)->addWidget(word);
  hlayout(status)->addStretch(1);
  QLabel* glyph = nullptr;
  QPushButton* toggle =
      glyph_button(glyph, active ? kActiveGlyph : kInactiveGlyph, 16, {38, 30},
                   [send = c.send, id] { send(message::ToggleAreaActive{id}); }, QStringLiteral("activity-toggle"));
  toggle->setToolTip(active ? QStringLiteral("Active — click to deactivate")
                            : QStringLiteral("Inactive — click to activate"));
  hlayout(status)->addWidget(toggle);
  vlayout(activity)->addWidget(status);
  vlayout(activity)->addWidget(
      view_kit::text(QStringLiteral("Active maps are used to find your location as you play."), 11, TextStyle::Muted));
  l->addWidget(activity);

  // The family can hold this map itself, hence the test for two: a single entry leaves nothing to
  // choose between.
  const std::vector<map::AreaId> family = copy_family(atlas, m.family_tokens, id);
  if (family.size() >= 2) {
    QWidget* copies = vbox(4);
    vlayout(copies)->addWidget(caption(QStringLiteral("Copies of this map")));
    const auto active_count = std::ranges::count_if(family, [&](const auto& a) { return m.mapper.is_area_enabled(a); });
    const mapper::AtlasPtr now = m.mapper.get_current_atlas();
    for (const map::AreaId& member : family) {
      const mapper::AreaPtr cached = now->get_area(member);
      // A member the atlas does not hold has no name to show and gets no row.
      if (!cached) continue;
      const bool on = m.mapper.is_area_enabled(member);
      QWidget* r = hbox(6);
      const std::string name = member == id ? fmt::format("{} (this map)", cached->name()) : cached->name();
      hlayout(r)->addWidget(view_kit::text(qt(name), 13, on ? TextStyle::Default : TextStyle::Muted));
      QLabel* w = view_kit::text(on ? QStringLiteral("Active") : QStringLiteral("Inactive"), 11,
                                 on ? TextStyle::Default : TextStyle::Muted);
      if (on) w->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(view_kit::dialog_theme().success))));
      hlayout(r)->addWidget(w);
      hlayout(r)->addStretch(1);
      // The button is left out only for a copy that is already the sole active one. With copies A
      // and B both active, each row has it; with only A active, B alone has it.
      if (!(on && active_count == 1)) {
        hlayout(r)->addWidget(secondary(QStringLiteral("Use only this copy"), 11,
                                        [send = c.send, member] { send(message::UseOnlyThisCopy{member}); }));
      }
      vlayout(copies)->addWidget(r);
    }
    vlayout(copies)->addWidget(view_kit::text(
        QStringLiteral("You may have multiple copies active at a time. When visiting rooms with copies in multiple "
                       "active maps, the mapper may place you unpredictably."),
        11, TextStyle::Muted));
    l->addWidget(copies);
  }

  // Ties the property section to the area's lists and messages. The initialisers go in by
  // position, so their order has to follow PropertyMessages.
  PropertyMessages pm{
      [](std::size_t i, std::string t) { return Message{msg::AreaPropertyValueChanged{{i, std::move(t)}}}; },
      [](std::size_t i) { return Message{msg::AreaPropertyDeleted{{i}}}; },
      [](std::string t) { return Message{msg::NewAreaPropertyNameChanged{{std::move(t)}}}; },
      [](std::string t) { return Message{msg::NewAreaPropertyValueChanged{{std::move(t)}}}; },
      msg::AddAreaProperty{},
      {},
      [](const State& st) -> const std::vector<PropertyRow>& { return st.area_properties; },
      [](const State& st) { return st.new_area_property_name; },
      [](const State& st) { return st.new_area_property_value; },
  };
  // Whether marks are offered is part of the content key, so this hook can be chosen once, while
  // building.
  if (c.offered) pm.secret = [](std::size_t i, bool on) { return Message{msg::AreaPropertySecretToggled{{i, on}}}; };
  l->addWidget(properties_section(c, pm));
  if (c.offered) l->addWidget(secrecy_status(c));
  hovered_block(c, id, l);
  l->addStretch(1);
  return col;
}

// These rows register no refresh callbacks; the lines themselves are the key, so changed text has
// to bring new widgets.
QWidget* summary_view(const std::vector<SummaryLine>& lines) {
  QWidget* col = vbox(8, 12);
  for (const SummaryLine& line : lines) {
    // A rule line ignores its text, size and muted values. The cast gives both branches one
    // pointer type.
    vlayout(col)->addWidget(line.rule ? static_cast<QWidget*>(rule())
                                      : view_kit::text(qt(line.text), line.size,
                                                       line.muted ? TextStyle::Muted : TextStyle::Default));
  }
  vlayout(col)->addStretch(1);
  return col;
}

QWidget* nothing_view() {
  QWidget* col = vbox(0, 12);
  vlayout(col)->addWidget(view_kit::text(QStringLiteral("No area selected")));
  vlayout(col)->addStretch(1);
  return col;
}

// An unknown target wins over any ids the exit carries. Another area gives “name, room 7”, or the
// name alone without a room number. A target in the shown area, whether its id is given or left
// out, gives “room 7”, and without a room number “nowhere”.
std::string exit_target(const mapper::AtlasCache& atlas, const map::AreaId& shown, const mapper::ExitCache& e) {
  if (e.to_unknown) return "Unknown map";
  if (e.to_area_id && *e.to_area_id != shown) {
    const mapper::AreaPtr other = atlas.get_area(*e.to_area_id);
    const std::string name = other ? other->name() : "another area";
    return e.to_room_number ? fmt::format("{}, room {}", name, *e.to_room_number) : name;
  }
  if (e.to_room_number) return fmt::format("room {}", *e.to_room_number);
  return "nowhere";
}

// Stands for what the editing views build their widgets from. Leave out something drawn once and
// it goes stale; put in something that changes while typing and the rebuild replaces the field in
// mid-edit.
ContentKey content_key(const Model& m, bool offered, const mapper::AtlasCache& atlas, const mapper::AreaCache& area) {
  const State& s = m.inspector;
  SelectionShape selected;
  // One selected entity is held by its identity, several by the selection's generation, and none
  // leaves the default value.
  if (const auto one = m.editor.selection.single()) {
    selected = *one;
  } else if (!m.editor.selection.empty()) {
    selected = m.editor.selection.generation();
  }
  std::vector<std::pair<Uuid, bool>> exits;
  // Of an exit only the id and the unknown-target flag count, so edits to its other fields do not
  // change the key.
  for (const ExitRow& r : s.exits) exits.emplace_back(r.id, r.to_unknown);
  // Names without values: typing in a property's value leaves the key alone, while adding,
  // removing or reordering a row changes it.
  const auto names = [](const std::vector<PropertyRow>& rows) {
    std::vector<std::string> out;
    for (const PropertyRow& r : rows) out.push_back(r.name);
    return out;
  };
  // Filled only while the area itself is shown. Otherwise a level change or a map switched on
  // would rebuild a selected room's fields, which show none of this.
  std::optional<AreaShape> shape;
  if (m.editor.selection.empty()) {
    std::vector<std::pair<map::AreaId, bool>> family;
    for (const auto& member : copy_family(atlas, m.family_tokens, area.id())) {
      family.emplace_back(member, m.mapper.is_area_enabled(member));
    }
    shape.emplace(area.name(), area.rooms().size(), m.editor.level, m.mapper.is_area_enabled(area.id()),
                  provenance(m, atlas, area), std::move(family));
  }
  return {offered,  s.picker,    std::move(selected), std::move(exits), names(s.properties), names(s.area_properties),
          s.tags,   s.area_tags, std::move(shape)};
}

// Where the focus was in the content before a rebuild: the control's name
// and which of its name it was, and its place among the controls that take
// focus, for one that has no name.
struct FocusPlace {
  QString name;
  qsizetype occurrence = 0;
  qsizetype order = 0;
};

// isVisibleTo(content) asks whether a widget would show once its content does, so this also works
// on new content that is not on screen yet.
QList<QWidget*> focusable(QWidget* content) {
  QList<QWidget*> out;
  for (QWidget* w : content->findChildren<QWidget*>()) {
    if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled() && w->isVisibleTo(content)) out.push_back(w);
  }
  return out;
}

// None when the focus is outside the content, which includes the pane itself, and when there is no
// content yet.
std::optional<FocusPlace> focus_place(QWidget* content) {
  QWidget* focused = QApplication::focusWidget();
  if (content == nullptr || focused == nullptr || !content->isAncestorOf(focused)) return std::nullopt;
  FocusPlace place;
  // A button that adds a row hands the focus on to the input of the next one.
  const QVariant next = focused->property(kFocusNext);
  place.name = next.isValid() ? next.toString() : focused->objectName();
  if (next.isValid()) {
    // restore_focus cuts this down to the last index, so it lands on the last control of that
    // name.
    place.occurrence = std::numeric_limits<qsizetype>::max();  // the newest row's
  } else if (!place.name.isEmpty()) {
    place.occurrence = content->findChildren<QWidget*>(place.name).indexOf(focused);
  }
  // indexOf gives -1 for a control that is not in the list; that becomes the first place.
  place.order = std::max<qsizetype>(0, focusable(content).indexOf(focused));
  return place;
}

// The same control in the new content, else its successor: the next one of
// its name, or the control that now stands at its place.
void restore_focus(QWidget* content, const FocusPlace& place) {
  QWidget* target = nullptr;
  if (!place.name.isEmpty()) {
    QList<QWidget*> named = content->findChildren<QWidget*>(place.name);
    named.removeIf([&](QWidget* w) { return !w->isVisibleTo(content) || (w->focusPolicy() & Qt::TabFocus) == 0; });
    // With the last of three rows removed, occurrence 2 meets two controls and min(2, 1) picks the
    // new last one. If the middle row goes, index 1 is now the row that followed it.
    if (!named.isEmpty()) target = named[std::min(place.occurrence, named.size() - 1)];
  }
  if (target == nullptr) {
    const QList<QWidget*> all = focusable(content);
    // Reached without a name, or when no usable control of that name is left. If nothing here
    // takes focus, it stays where the pane put it.
    if (!all.isEmpty()) target = all[std::min(place.order, all.size() - 1)];
  }
  // Not a tab: a line edit given focus so keeps its text unselected.
  if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// Names whoever granted access, and the owner too when that is someone else. If B passes on a map
// owned by A, the line is “Shared by B · owned by A”. Without a sharer record only the owner is
// named, and a missing nickname becomes “a friend”.
std::string sharer_attribution(const Model& m, const map::AreaId& id) {
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(id);
  if (!area) return "Shared by a friend";
  const auto& meta = area->meta();
  const std::string owner = meta.owner_nickname.value_or("a friend");
  const std::optional<Sharer> by = m.sharers ? m.sharers->sharer_for(id, meta.atlas_id) : std::nullopt;
  if (!by) return fmt::format("Shared by {}", owner);
  const std::string sharer = by->grantor_nickname.value_or("a friend");
  // Re-shared by someone who does not own it.
  if (meta.user_id && *meta.user_id != by->grantor_id) {
    // The owner's nickname is taken from the map's own data first, then from the sharer record,
    // and only then replaced by the general words.
    return fmt::format("Shared by {} · owned by {}", sharer,
                       meta.owner_nickname.value_or(by->owner_nickname.value_or("a friend")));
  }
  return fmt::format("Shared by {}", sharer);
}

// The lines double as the pane's key: show_model hands the same list to region_ and to
// summary_view(), so whatever the summary shows has to be in them.
std::vector<SummaryLine> view_only_summary(const Model& m) {
  const mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  const mapper::AreaPtr area = m.editor.area ? atlas->get_area(*m.editor.area) : nullptr;
  if (!area) return {{"No area selected", 0, false, false}};
  std::vector<SummaryLine> out;
  out.push_back({fmt::format("{} — view only.", sharer_attribution(m, area->id())), 12, true, false});
  out.push_back({{}, 0, false, true});
  // An empty map adds nothing, not even the caption.
  const auto props = [&](const mapper::PropertyMap& map, const char* cap) {
    if (map.empty()) return;
    out.push_back({cap, 11, true, false});
    for (const auto& [name, entry] : map) out.push_back({fmt::format("{}: {}", name, entry.value), 12, false, false});
  };
  const auto& selection = m.editor.selection;
  if (selection.empty()) {
    out.push_back({area->name(), 16, false, false});
    out.push_back({fmt::format("{} room{}", area->rooms().size(), area->rooms().size() == 1 ? "" : "s"), 12, true, false});
    props(area->properties(), "Area properties");
  } else if (const auto one = selection.single()) {
    if (one->kind == map_widget::MapEntity::Kind::Room) {
      // A selected room that is no longer in the area adds no lines, leaving the attribution and
      // the rule.
      if (const mapper::RoomPtr room = area->get_room(one->room)) {
        out.push_back({fmt::format("Room #{}", room->room_number), 16, false, false});
        if (!room->title.empty()) out.push_back({room->title, 13, false, false});
        if (!room->description.empty()) out.push_back({room->description, 12, false, false});
        out.push_back({fmt::format("Level {} · ({:.1f}, {:.1f})", room->level, room->x, room->y), 12, true, false});
        props(room->properties, "Properties");
        if (!room->exits.empty()) {
          out.push_back({"Exits", 11, true, false});
          for (const mapper::ExitCache& e : room->exits) {
            out.push_back({fmt::format("{} → {}", map::variant_name(e.from_direction), exit_target(*atlas, area->id(), e)),
                           12, false, false});
          }
        }
      }
    } else if (one->kind == map_widget::MapEntity::Kind::Label) {
      for (const map::Label& l : area->labels()) {
        if (l.id != one->id) continue;
        out.push_back({"Label", 16, false, false});
        out.push_back({l.text, 13, false, false});
      }
    } else {
      // A single selection that is neither a room nor a label is looked up among the shapes.
      for (const map::Shape& s : area->shapes()) {
        if (s.id != one->id) continue;
        out.push_back({"Shape", 16, false, false});
        // Size is rounded to whole units and position to a tenth: 119.6 by 40 at (3, -2.5) reads
        // “120×40 at (3.0, -2.5)”.
        out.push_back({fmt::format("{:.0f}×{:.0f} at ({:.1f}, {:.1f})", s.width, s.height, s.x, s.y), 12, true, false});
      }
    }
  } else {
    out.push_back({fmt::format("{} entities selected", selection.size()), 13, false, false});
  }
  // Here a hover does change the key, unlike in the editing views, where it is refreshed in place;
  // the summary has no input fields to lose the focus.
  if (m.hovered_room && m.hovered_room->area_id == area->id()) {
    if (const mapper::RoomPtr room = area->get_room(m.hovered_room->room_number)) {
      out.push_back({fmt::format("Room #{}", room->room_number), 16, false, false});
      out.push_back({room->title, 13, false, false});
      out.push_back({room->description, 12, false, false});
    }
  }
  return out;
}

// Builds only the frame. The content below holder_ comes with the first show_model() call and is
// swapped there from then on.
InspectorPane::InspectorPane(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setObjectName(QStringLiteral("inspector-pane"));
  setMinimumWidth(kPaneMinimumWidth);
  setStyleSheet(view_kit::dialog_style_sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  // The inner widget follows the viewport's width, but not below its own minimum; from there on
  // the scroll bar is needed.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Narrowed below its rows' width, the pane scrolls sideways rather than
  // cutting them off.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("inspector-content"));
  holder_ = new QVBoxLayout(inner);
  holder_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  // Auto fill paints the palette's Window colour, hence the palette change below.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, theme::to_qcolor(view_kit::dialog_theme().surface));
  setPalette(p);
}

// Content with no controls to follow: a focus inside the old content stays
// with the pane rather than passing down the window's chain.
void InspectorPane::hold_focus() {
  // Asked before the old content is replaced, while its focused widget can still be found.
  if (focus_place(shown_)) setFocus(Qt::OtherFocusReason);
  // Other matches none of the editing kinds, so the next editing view does not count as the same
  // content.
  shown_kind_ = ContentKind::Other;
}

// The three forms go through the one region_, each with its own kind of key, so passing from one
// to another is a change of key. Only the address of m is kept, so the model has to outlive the
// use of latest_.
void InspectorPane::show_model(const Model& m) {
  latest_ = &m;
  const mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  const mapper::AreaPtr area = m.editor.area ? atlas->get_area(*m.editor.area) : nullptr;
  if (!area) {
    region_.update(PaneKey{}, [&] {
      refresh_.clear();
      hold_focus();
      view_kit::replace_widget(holder_, shown_, nothing_view());
    });
    return;
  }
  const auto access = area->meta().access;
  // Without an access record the map counts as editable; only a record that denies editing leads
  // to the summary.
  if (access && !access->can_edit) {
    std::vector<SummaryLine> lines = view_only_summary(m);
    region_.update(PaneKey{lines}, [&] {
      refresh_.clear();
      hold_focus();
      view_kit::replace_widget(holder_, shown_, summary_view(lines));
    });
    return;
  }
  const bool offered = secret_marks_offered(m);
  const auto& selection = m.editor.selection;
  region_.update(PaneKey{content_key(m, offered, *atlas, *area)}, [&] {
    refresh_.clear();
    // Held by the pane meanwhile, the focus is not passed down the old
    // content's chain (where the first field would take it with its text
    // selected) when that content goes.
    const std::optional<FocusPlace> focus = focus_place(shown_);
    if (focus) setFocus(Qt::OtherFocusReason);
    // The views add their callbacks to refresh_ through this context. It carries the address of
    // latest_ rather than only m, so a control used after later updates can reach the model shown
    // last.
    Ctx c{m, send_, refresh_, offered, &latest_};
    QWidget* content = nullptr;
    ContentKind kind = ContentKind::Several;
    if (selection.empty()) {
      content = area_view(c, *atlas, *area);
      kind = ContentKind::Area;
    } else if (const auto one = selection.single()) {
      using K = map_widget::MapEntity::Kind;
      content = one->kind == K::Room    ? room_view(c, one->room)
                : one->kind == K::Label ? label_view(c)
                                        : shape_view(c);
      kind = one->kind == K::Room    ? ContentKind::Room
             : one->kind == K::Label ? ContentKind::Label
                                     : ContentKind::Shape;
    } else {
      content = multi_view(c);
    }
    view_kit::replace_widget(holder_, shown_, content);
    // The same kind of content (a row added, another room's fields) keeps
    // the control being used; content of another kind has other controls
    // at those places, and one taking the focus unasked would take the
    // next keys too (a paste's room's Title, the map's Active switch). The
    // pane keeps the focus then, outside its controls.
    const bool same_kind = kind == shown_kind_;
    shown_kind_ = kind;
    if (focus && same_kind) {
      // Refreshing first settles which controls are visible, as with the hovered room's block,
      // because restore_focus passes over hidden ones.
      refresh_.run(m);
      restore_focus(content, *focus);
    }
  });
  // Runs for kept content too, which is how new values reach widgets that were not rebuilt.
  refresh_.run(m);
}

}  // namespace korvel::ui::map_editor_window::inspector
