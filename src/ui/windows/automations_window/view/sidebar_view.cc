/*
 * Draws the sidebar from the window state and turns clicks and typing into messages for the sink;
 * it changes no state itself. The constructor builds the frame that stays: New button, menu,
 * search box, scroll area and footer, with empty places for the rest. sync then sets visibility
 * and text directly, and gives the chips, the create shortcut and the list each a key, so that
 * their widgets are made anew when the key changes. Until the first sync those three places and
 * the footer texts are empty. Rows turns the sidebar's row data into the widgets of the list.
 */
#include "ui/windows/automations_window/view/sidebar_view.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/chrome/wrap_row.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::view {

namespace {

using theme::builtins::ButtonStatus;
using theme::builtins::ButtonStyle;
namespace button = theme::builtins::button;
namespace sb = sidebar;

constexpr theme::Color kGlow{1.0F, 1.0F, 1.0F, 0.05F};
constexpr int kWidth = 282;
// The first slot of a row, the same for a chevron, a mark or nothing, so
// that rows of one depth line up.
constexpr int kLeadWidth = 16;

const theme::Theme& look() { return view_kit::dialog_theme(); }

theme::Color white(float alpha) { return theme::Color{1.0F, 1.0F, 1.0F, alpha}; }
// Scales only the alpha, on a copy, so a text colour with alpha 1.0 and a factor of 0.7 comes out
// at 0.7 with its hue unchanged.
theme::Color faded(theme::Color c, float factor) {
  c.a *= factor;
  return c;
}
bool lit(ButtonStatus s) { return s == ButtonStatus::Hovered || s == ButtonStatus::Pressed; }

// Only hovering gives a background; a pressed button looks the same as an idle one. The border has
// no width and is there for its radius, which rounds the hover background.
ButtonStyle flat(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  if (s == ButtonStatus::Hovered) out.background = theme::Background{white(0.10F)};
  out.text_color = t.text;
  out.border = theme::Border{theme::kTransparent, 0.0F, theme::uniform_radius(4.0F)};
  return out;
}

// The idle look is held in the starting values, 0.06 for the background and 0.85 for the text, so
// the Active case changes nothing. Hovering raises the background to 0.12, while pressing drops it
// to 0.04, below idle, with the text at full strength in both.
ButtonStyle subtle(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  float bg = 0.06F;
  float text = 0.85F;
  switch (s) {
    case ButtonStatus::Hovered: bg = 0.12F; text = 1.0F; break;
    case ButtonStatus::Pressed: bg = 0.04F; text = 1.0F; break;
    case ButtonStatus::Disabled: bg = 0.03F; text = 0.3F; break;
    case ButtonStatus::Active: break;
  }
  out.background = theme::Background{white(bg)};
  out.text_color = faded(t.text, text);
  out.border = theme::Border{white(0.12F), 1.0F, theme::uniform_radius(4.0F)};
  return out;
}

ButtonStyle chip_on(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  out.background = theme::Background{white(lit(s) ? 0.20F : 0.16F)};
  out.text_color = t.text;
  out.border = theme::Border{white(0.22F), 1.0F, theme::uniform_radius(7.0F)};
  return out;
}

ButtonStyle chip_off(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  out.background = theme::Background{white(lit(s) ? 0.08F : 0.02F)};
  out.text_color = faded(t.text, 0.7F);
  out.border = theme::Border{t.border, 1.0F, theme::uniform_radius(7.0F)};
  return out;
}

// The rule matches by object name, so the widget must carry `name` as its object name, and its
// children do not inherit the card's border. The first arg call fills %1 to %3 in one pass; the
// radius then goes into %4, the only marker left.
QString card_sheet(const QString& name, int radius) {
  return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
      .arg(name, rgba(theme::to_qcolor(look().surface)), rgba(theme::to_qcolor(look().border)))
      .arg(radius);
}

// A button whose face is `content`'s row; sized to it.
QPushButton* framed(view_kit::ButtonLook style, view_kit::Padding pad, std::function<void()> pressed,
                    QHBoxLayout*& row, const QString& name = {}) {
  // The button has no text of its own; its face is whatever the caller adds to `row`, which is
  // laid out inside the button with `pad` as margins. Callers therefore go through three steps:
  // framed, fill the row, then fit.
  auto* b = view_kit::button({}, style, pad, std::move(pressed), 0, name);
  row = new QHBoxLayout(b);
  row->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
  return b;
}

// QPushButton works out its size hint from its own text and icon and takes no account of a layout
// inside it, so without this the button could be smaller than its face. Call it after the row is
// filled, because it measures the row as it is at that moment.
void fit(QPushButton* b, QHBoxLayout* row) { b->setMinimumSize(row->minimumSize()); }

// Appends section captions and rows to one column, in the order of the calls. An object lives just
// for one rebuild of the list, while the widgets it makes stay on in the column.
class Rows {
 public:
  Rows(const SidebarView::Sink& sink, QVBoxLayout* column) : sink_(sink), column_(column) {}

  void section(std::string_view title) {
    auto* caption = section_label(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    caption->setContentsMargins(4, 10, 0, 2);
    caption->setObjectName(QStringLiteral("sidebar-section"));
    column_->addWidget(caption);
  }

  void add(const sb::Row& r) {
    switch (r.kind) {
      case sb::Row::Kind::Tree:
      case sb::Row::Kind::Package: column_->addWidget(item(r)); break;
      case sb::Row::Kind::CreatorHeader: {
        // The left padding of 22 is what item() gives a row of depth 1, and the 38 of the
        // show-more row is that of depth 2, so these lines stand in step with the rows around
        // them.
        QHBoxLayout* row = nullptr;
        auto* b = framed(flat, {3, 6, 3, 22}, send(r.message), row, QStringLiteral("sidebar-creator-group"));
        row->setSpacing(7);
        row->addWidget(glyph(r.collapsed ? sb::glyphs::kChevronRight : sb::glyphs::kChevronDown, 10, Tone::Muted));
        row->addWidget(label(q(r.label), 12, Tone::Muted), 1);
        fit(b, row);
        column_->addWidget(b);
        break;
      }
      case sb::Row::Kind::ShowMore: {
        QHBoxLayout* row = nullptr;
        auto* b = framed(flat, {3, 6, 3, 38}, send(r.message), row, QStringLiteral("sidebar-show-more"));
        row->addWidget(label(q(r.label), 12, Tone::Faint), 1);
        fit(b, row);
        column_->addWidget(b);
        break;
      }
    }
  }

 private:
  // Sink and message are both copied into the callback, since the click comes long after this Rows
  // object and the row data are gone.
  std::function<void()> send(const Message& m) const {
    return [sink = sink_, m] { sink(m); };
  }

  static QString q(const std::string& s) { return QString::fromStdString(s); }

  // Fills the first slot of a row, and the order of the tests decides what wins: a tree row that
  // can be folded gets its chevron whatever its lead says. A row with none of the three gets an
  // empty widget of the same width, which keeps the dots and names below each other.
  QWidget* lead(const sb::Row& r) {
    if (r.kind == sb::Row::Kind::Tree && r.toggle) {
      QHBoxLayout* row = nullptr;
      // A button inside the row's button: it takes the click itself, so folding a folder does not
      // also send the row's own message.
      auto* b = framed(flat, {0, 2, 0, 2}, send(message::ToggleFolderCollapsed{*r.toggle}), row,
                       QStringLiteral("sidebar-chevron"));
      row->addWidget(glyph(r.collapsed ? sb::glyphs::kChevronRight : sb::glyphs::kChevronDown, 10, Tone::Muted));
      fit(b, row);
      // Must follow fit, which sets the minimum width to that of the row's content and would undo
      // the fixed slot width.
      b->setFixedWidth(kLeadWidth);
      return b;
    }
    if (r.lead == sb::Lead::Active) {
      auto* mark = label(QStringLiteral("◉"), 12);
      mark->setStyleSheet(QStringLiteral("color: %1; background: transparent; ")
                              .arg(rgba(theme::to_qcolor(look().success))));
      mark->setObjectName(QStringLiteral("sidebar-lead-active"));
      mark->setAlignment(Qt::AlignCenter);
      mark->setFixedWidth(kLeadWidth);
      return mark;
    }
    if (r.lead == sb::Lead::Inactive) {
      QHBoxLayout* row = nullptr;
      // Without a lead_message the mark is still a button, with a callback that does nothing. A
      // click on it then has no effect, where a plain widget could let the click through to the
      // row. The lambda is wrapped in std::function so that both arms of the conditional have one
      // type.
      auto pressed = r.lead_message ? send(*r.lead_message) : std::function<void()>([] {});
      auto* b = framed(flat, {0, 2, 0, 2}, std::move(pressed), row, QStringLiteral("sidebar-lead-inactive"));
      // Drops the side margins that framed has just set, so the circle has the full 16 px slot.
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(label(QStringLiteral("○"), 12, Tone::Muted), 0, Qt::AlignCenter);
      fit(b, row);
      b->setFixedWidth(kLeadWidth);
      return b;
    }
    auto* empty = new QWidget;
    empty->setFixedWidth(kLeadWidth);
    return empty;
  }

  QWidget* item(const sb::Row& r) {
    QHBoxLayout* row = nullptr;
    // Each level moves the row 16 px to the right of the base of 6: depth 0 gives 6, depth 1 gives
    // 22 and depth 2 gives 38. The button itself keeps the full width, so its highlight does too.
    const int left = 6 + 16 * static_cast<int>(r.depth);
    auto* b = framed(r.selected ? button::list_item_selected : button::list_item, {3, 6, 3, left}, send(r.message),
                     row, QStringLiteral("sidebar-row"));
    b->setProperty("selected", r.selected);
    b->setProperty("status", static_cast<int>(r.status));
    b->setProperty("label", q(r.label));
    b->setProperty("depth", static_cast<int>(r.depth));
    row->setSpacing(7);
    row->addWidget(lead(r), 0, Qt::AlignVCenter);
    row->addWidget(status_dot(r.status), 0, Qt::AlignVCenter);
    const bool off = r.status == model::NodeStatus::Disabled;
    row->addWidget(glyph(r.glyph, 13, off ? Tone::Faint : Tone::Muted));
    auto* text = label(q(r.label), 13, off ? Tone::Muted : Tone::Regular);
    text->setObjectName(QStringLiteral("sidebar-row-label"));
    // A long name is clipped in the fixed column rather than widening it.
    text->setMinimumWidth(1);
    // Ignored makes the layout disregard the width the text would like, and the stretch below
    // gives the label what is left over in the row.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    if (r.dep_tag) {
      auto* tag = label(QStringLiteral("DEP"), 9, Tone::Faint);
      tag->setObjectName(QStringLiteral("sidebar-dep-tag"));
      // Added to the label's existing sheet, because setting a new one would throw away the style
      // that label() gave it.
      tag->setStyleSheet(tag->styleSheet() + QStringLiteral("border: 1px solid %1; border-radius: 3px; padding: 1px 5px;")
                                                 .arg(rgba(theme::to_qcolor(look().border))));
      row->addWidget(tag);
    }
    // Sets the height alone, where fit would also set a minimum width. The width of a row comes
    // from the sidebar, not from its content.
    b->setMinimumHeight(row->minimumSize().height());
    return b;
  }

  const SidebarView::Sink& sink_;
  QVBoxLayout* column_;
};

// Writes the list down as text, a "#" line for each section and a line for each row, so that one
// string comparison tells whether the list must be rebuilt. Order counts too: two rows that swap
// places give a different key.
std::string list_key(const std::vector<sb::Section>& sections) {
  std::string key;
  for (const auto& s : sections) {
    key += fmt::format("#{}\n", s.title);
    for (const auto& r : s.rows) {
      // A row property that alters how the row is drawn has to be in this line, or the old widgets
      // stay on screen after it changes. "\x01" stands for a row without a toggle, which keeps it
      // apart from a toggle with an empty value. The message goes in as its group and its place in
      // that group: group 4, alternative 7 gives 4007, which is unambiguous as long as a group has
      // no more than 1000 alternatives.
      key += fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\n", static_cast<int>(r.kind), r.depth,
                         r.toggle.value_or("\x01"), r.collapsed, static_cast<int>(r.status),
                         static_cast<int>(r.glyph), r.label, r.selected, static_cast<int>(r.lead), r.dep_tag,
                         r.message.index() * 1000 + std::visit([](const auto& g) { return g.index(); }, r.message));
    }
  }
  return key;
}

}  // namespace

// The callbacks below capture `this` and use sink_, which is fine because their widgets are
// children of the view and go away with it. The first sync has to follow before the sidebar shows
// any state.
SidebarView::SidebarView(Sink sink, QWidget* parent) : QWidget(parent), sink_(std::move(sink)) {
  setObjectName(QStringLiteral("automations-sidebar"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(kWidth);
  setStyleSheet(QStringLiteral("#automations-sidebar { background: %1; border-right: 1px solid %2; }")
                    .arg(top_gradient(kGlow, look().surface), rgba(theme::to_qcolor(look().divider))));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);

  auto* header = new QVBoxLayout;
  header->setSpacing(8);
  QHBoxLayout* new_row = nullptr;
  auto* new_button = framed(button::secondary, {8, 12, 8, 12}, [this] { sink_(message::ToggleCreateMenu{}); },
                            new_row, QStringLiteral("sidebar-new"));
  new_row->setSpacing(8);
  new_row->addWidget(glyph(sb::glyphs::kPlus, 13));
  new_row->addWidget(label(QStringLiteral("New"), 14));
  new_row->addStretch(1);
  new_row->addWidget(glyph(sb::glyphs::kChevronDown, 11));
  fit(new_button, new_row);
  header->addWidget(new_button);

  // The menu is built once and stays hidden here; sync shows or hides it from create_menu_open. It
  // sits in the header's column, so opening it pushes the search box and the chips down instead of
  // covering them.
  menu_ = new QWidget;
  menu_->setObjectName(QStringLiteral("sidebar-create-menu"));
  menu_->setAttribute(Qt::WA_StyledBackground);
  menu_->setStyleSheet(card_sheet(QStringLiteral("sidebar-create-menu"), 8));
  auto* menu_column = new QVBoxLayout(menu_);
  menu_column->setContentsMargins(6, 6, 6, 6);
  menu_column->setSpacing(2);
  const std::array<std::pair<std::uint8_t, std::string_view>, 6> entries{{{sb::filter::kAliases, "Alias"},
                                                                          {sb::filter::kTriggers, "Trigger"},
                                                                          {sb::filter::kHotkeys, "Hotkey"},
                                                                          {sb::filter::kFolders, "Folder"},
                                                                          {sb::filter::kModules, "Module"},
                                                                          {sb::filter::kPackages, "Package"}}};
  for (const auto& [kind, text] : entries) {
    QHBoxLayout* row = nullptr;
    // The message is made now and copied into the callback. create_message is dereferenced without
    // a test, so a kind may be listed in `entries` only if it has a create message. The kind is
    // also the index into chips(), which supplies the glyph.
    auto* entry = framed(flat, {5, 10, 5, 10}, [this, m = *sb::create_message(kind)] { sink_(m); }, row,
                         QStringLiteral("sidebar-menu-entry"));
    row->setSpacing(10);
    row->addWidget(glyph(sb::chips()[kind].glyph, 14));
    row->addWidget(label(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), 13));
    row->addStretch(1);
    fit(entry, row);
    menu_column->addWidget(entry);
  }
  menu_->hide();
  header->addWidget(menu_);

  auto* search_box = new QWidget;
  search_box->setObjectName(QStringLiteral("sidebar-search-box"));
  search_box->setAttribute(Qt::WA_StyledBackground);
  search_box->setStyleSheet(card_sheet(QStringLiteral("sidebar-search-box"), 6));
  auto* search_row = new QHBoxLayout(search_box);
  search_row->setContentsMargins(10, 6, 8, 6);
  search_row->setSpacing(6);
  search_row->addWidget(glyph(sb::glyphs::kSearch, 12, Tone::Faint));
  search_ = view_kit::text_input("sidebar-search", QStringLiteral("Search automations…"), {},
                                 [this](std::string text) { sink_(message::SearchChanged{std::move(text)}); });
  QFont font = search_->font();
  font.setPixelSize(13);
  search_->setFont(font);
  // Frame, background and padding are taken off the input because the box around it already draws
  // the card, with the search glyph and the clear button inside the same border.
  search_->setFrame(false);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
  search_row->addWidget(search_, 1);
  QHBoxLayout* clear_row = nullptr;
  clear_ = framed(flat, {2, 2, 2, 2}, [this] { sink_(message::ClearSearch{}); }, clear_row,
                  QStringLiteral("sidebar-search-clear"));
  clear_row->addWidget(label(QStringLiteral("✕"), 12, Tone::Muted));
  fit(clear_, clear_row);
  clear_->hide();
  search_row->addWidget(clear_);
  header->addWidget(search_box);

  // These two layouts hold the places of the chips and the shortcut between the search box and the
  // list. sync swaps the widgets inside them, and the search box next to them is left alone.
  chips_place_ = new QVBoxLayout;
  chips_place_->setContentsMargins(0, 0, 0, 0);
  header->addLayout(chips_place_);
  shortcut_place_ = new QVBoxLayout;
  shortcut_place_->setContentsMargins(0, 0, 0, 0);
  header->addLayout(shortcut_place_);
  column->addLayout(header);

  // Only the list scrolls. Header and footer lie outside the scroll area and stay in view however
  // many rows there are.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("sidebar-list"));
  // The holder follows the width of the viewport, so the rows fit the column and no horizontal bar
  // is needed.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("sidebar-list-holder"));
  holder->setStyleSheet(QStringLiteral("#sidebar-list-holder { background: transparent; }"));
  list_place_ = new QVBoxLayout(holder);
  list_place_->setContentsMargins(0, 6, 0, 6);
  list_place_->addStretch(1);
  scroll->setWidget(holder);
  // These two calls must come after setWidget, which switches autoFillBackground on for the widget
  // it is given. With it on, the holder would paint over the gradient of the sidebar.
  scroll->viewport()->setAutoFillBackground(false);
  holder->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(4, 8, 0, 2);
  footer->setSpacing(8);
  footer->addWidget(status_dot(model::NodeStatus::Enabled));
  server_ = label({}, 12);
  server_->setObjectName(QStringLiteral("sidebar-server"));
  // As with the row names, a long server name is cut off and leaves room for the error note and
  // the palette button.
  server_->setMinimumWidth(1);
  server_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  footer->addWidget(server_, 1);
  errors_ = label({}, 11, Tone::Danger);
  errors_->setObjectName(QStringLiteral("sidebar-errors"));
  footer->addWidget(errors_);
  QHBoxLayout* palette_row = nullptr;
  auto* palette = framed(subtle, {2, 6, 2, 6}, [this] { sink_(message::OpenPalette{}); }, palette_row,
                         QStringLiteral("sidebar-palette"));
  palette_row->addWidget(label(QStringLiteral("Ctrl+P"), 11, Tone::Muted));
  fit(palette, palette_row);
  footer->addWidget(palette);
  column->addLayout(footer);
}

void SidebarView::sync(const AutomationsWindow& w) {
  menu_->setVisible(w.create_menu_open);
  view_kit::set_live_text(search_, QString::fromStdString(w.search));
  clear_->setVisible(!w.search.empty());

  const auto counts = sb::counts(w);
  // The key holds all that the chips depend on: the chosen filter and the counts. A count going
  // from 3 to 4 rebuilds them; a sync that changes neither leaves them as they are.
  chips_region_.update(std::tuple{w.sidebar_filter, counts}, [&] {
    auto* chips = new chrome::WrapRow(6, 6);
    chips->setObjectName(QStringLiteral("sidebar-chips"));
    for (const auto& chip : sb::chips()) {
      QHBoxLayout* row = nullptr;
      const bool on = chip.value == w.sidebar_filter;
      auto* b = framed(on ? chip_on : chip_off, {4, 9, 4, 9},
                       [this, v = chip.value] { sink_(message::SetSidebarFilter{v}); }, row,
                       QStringLiteral("sidebar-chip"));
      b->setProperty("selected", on);
      b->setProperty("filter", static_cast<int>(chip.value));
      row->setSpacing(6);
      if (chip.glyph != 0) row->addWidget(glyph(chip.glyph, 10, Tone::Muted), 0, Qt::AlignVCenter);
      row->addWidget(label(QString::fromUtf8(chip.label.data(), static_cast<qsizetype>(chip.label.size())), 11),
                     0, Qt::AlignVCenter);
      // The chip for all items shows no number. For the others the filter value is the index into
      // counts, so a new filter value needs a slot in that array.
      if (chip.value != sb::filter::kAll) {
        const auto n = counts[chip.value];
        auto* count = label(QString::number(n), 11, n > 0 ? Tone::Muted : Tone::Faint);
        count->setObjectName(QStringLiteral("sidebar-chip-count"));
        row->addWidget(count, 0, Qt::AlignVCenter);
      }
      fit(b, row);
      // Fixes the chip at the size of its content, so that the wrapping row moves whole chips to
      // the next line and does not stretch or squeeze them.
      b->setFixedSize(row->minimumSize());
      chips->add(b);
    }
    view_kit::replace_widget(chips_place_, chips_, chips, 0);
  });

  // The filter alone is the key, since both the message and the wording of the shortcut follow
  // from it.
  shortcut_region_.update(w.sidebar_filter, [&] {
    QWidget* next = nullptr;
    if (const auto m = sb::create_message(w.sidebar_filter)) {
      QHBoxLayout* row = nullptr;
      auto* b = framed(subtle, {4, 9, 4, 9}, [this, m = *m] { sink_(m); }, row, QStringLiteral("sidebar-create-new"));
      row->setSpacing(6);
      row->addWidget(glyph(sb::glyphs::kPlus, 10, Tone::Muted));
      row->addWidget(label(QString::fromStdString(fmt::format("Create new {}", sb::chips()[w.sidebar_filter].kind)), 11));
      row->addStretch(1);
      fit(b, row);
      next = b;
    } else {
      // A filter with nothing to create still gets a widget, of height 0, so that replace_widget
      // has something to put in place of the former button.
      next = new QWidget;
      next->setFixedHeight(0);
    }
    view_kit::replace_widget(shortcut_place_, shortcut_, next, 0);
  });

  const auto sections = sb::sections(w);
  // The sections are worked out on every sync, but widgets are made only when the key differs.
  // Scroll area and holder stay as they are; what is swapped is the one widget inside them that
  // has all the rows.
  list_region_.update(list_key(sections), [&] {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("sidebar-sections"));
    auto* rows_column = new QVBoxLayout(list);
    rows_column->setContentsMargins(0, 0, 0, 0);
    rows_column->setSpacing(3);
    Rows rows(sink_, rows_column);
    for (const auto& section : sections) {
      rows.section(section.title);
      for (const auto& row : section.rows) rows.add(row);
    }
    view_kit::replace_widget(list_place_, list_, list, 0);
  });

  view_kit::set_live_text(server_, QString::fromStdString(w.server));
  // An empty note means there is nothing to report, and the label is then hidden so that it takes
  // no space in the footer.
  const auto note = sb::error_note(sb::error_count(w));
  view_kit::set_live_text(errors_, QString::fromStdString(note));
  errors_->setVisible(!note.empty());
}

}  // namespace korvel::ui::automations_window::view
