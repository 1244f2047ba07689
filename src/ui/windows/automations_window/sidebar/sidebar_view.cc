/*
 * Draws the automations sidebar, a fixed-width column with a New menu, a search box, filter chips,
 * a scrolling list and a footer, and reports input as messages through sink_. The constructor
 * builds the lasting widgets once; sync then pushes the window state into them and rebuilds the
 * chips, the shortcut and the list lines. The list's rows are not widgets: show_sections flattens
 * the sections into lines_, and painting, clicks, heights and descriptions all look up the same
 * index there. Because lines_ points into sections_, the two have to be replaced together.
 */
#include "ui/windows/automations_window/sidebar/sidebar_view.h"

#include <fmt/format.h>

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/chrome/wrap_row.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::sidebar {

// The window's shared view parts.
using namespace view;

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

// Asked again at each use. Row painting therefore follows the theme as it is at that moment, while
// the style sheets set in the constructor keep the colours they were built with.
const theme::Theme& look() { return view_kit::dialog_theme(); }

theme::Color white(float alpha) { return theme::Color{1.0F, 1.0F, 1.0F, alpha}; }
theme::Color faded(theme::Color c, float factor) {
  c.a *= factor;
  return c;
}
bool lit(ButtonStatus s) { return s == ButtonStatus::Hovered || s == ButtonStatus::Pressed; }

// Only Hovered gets a fill. Pressed has none, so in paint_line, where a press outranks a hover,
// the highlight goes away while the button is down.
ButtonStyle flat(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  if (s == ButtonStatus::Hovered) out.background = theme::Background{white(0.10F)};
  out.text_color = t.text;
  out.border = theme::Border{theme::kTransparent, 0.0F, theme::uniform_radius(4.0F)};
  return out;
}

ButtonStyle subtle(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  // The resting look, which Active keeps by breaking out of the switch unchanged. A press goes
  // darker than rest (0.04 against 0.06) and a hover goes lighter (0.12).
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

// Shares its border width of 1 and radius of 7 with chip_on, so choosing a chip changes its
// colours but not its shape.
ButtonStyle chip_off(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  out.background = theme::Background{white(lit(s) ? 0.08F : 0.02F)};
  out.text_color = faded(t.text, 0.7F);
  out.border = theme::Border{t.border, 1.0F, theme::uniform_radius(7.0F)};
  return out;
}

QString card_sheet(const QString& name, int radius) {
  // The #name selector limits the rule to the widget with that object name; a bare rule would also
  // put the border on the children. The three strings go in with one arg call, which leaves %4 for
  // the radius.
  return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
      .arg(name, rgba(theme::to_qcolor(look().surface)), rgba(theme::to_qcolor(look().border)))
      .arg(radius);
}

// A button whose face is `content`'s row; sized to it.
QPushButton* framed(view_kit::ButtonLook style, view_kit::Padding pad, std::function<void()> pressed,
                    QHBoxLayout*& row, const QString& name = {}) {
  // The button gets no text of its own, so its size has to come from the row. Callers fill the row
  // and then call fit. The layout belongs to the button, and the row parameter only hands it back
  // for filling.
  auto* b = view_kit::button({}, style, pad, std::move(pressed), 0, name);
  row = new QHBoxLayout(b);
  row->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
  return b;
}

// Call this after the last widget is added: minimumSize counts only what the row holds at that
// moment.
void fit(QPushButton* b, QHBoxLayout* row) { b->setMinimumSize(row->minimumSize()); }

// Where a row's parts sit, the same for painting and for telling which
// part a click hit.
int row_left(const sb::Row& r) {
  switch (r.kind) {
    // Each level moves a row by 16 pixels, the width of the lead slot, so depth 2 starts at 6 + 32
    // = 38. The fixed values below fall on the same grid: 22 is depth 1 and 38 is depth 2.
    case sb::Row::Kind::Tree: return 6 + 16 * static_cast<int>(r.depth);
    case sb::Row::Kind::Package: return 6;
    case sb::Row::Kind::CreatorHeader: return 22;
    case sb::Row::Kind::ShowMore: return 38;
  }
  return 6;
}

// A very long name is cut before it is measured: only its start can show.
QString shown_text(const std::string& s) {
  // Counted in UTF-8 bytes, not characters, so the cut can fall inside a character. fromUtf8 does
  // not fail on such a tail but puts replacement characters there.
  constexpr std::size_t kShown = 512;
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(std::min(s.size(), kShown)));
}

// Paints plain colours only: a missing background, or one that holds something other than a Color,
// comes back transparent, and fill_round then draws nothing.
QColor color_of(const std::optional<theme::Background>& background) {
  if (!background) return Qt::transparent;
  if (const auto* c = std::get_if<theme::Color>(&*background)) return theme::to_qcolor(*c);
  return Qt::transparent;
}

void fill_round(QPainter& p, const QRect& r, const QColor& fill, float radius) {
  if (fill.alpha() == 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(r), radius, radius);
}

// Takes only the vertical extent from row; x and right bound the text sideways. Deep nesting can
// push x beyond right, for example 300 against 260, and the clamp then makes the room 0 instead of
// -40.
void draw_text(QPainter& p, const QFont& font, const QColor& color, int x, const QRect& row, const QString& text,
               int right) {
  p.setFont(font);
  p.setPen(color);
  const QFontMetrics metrics(font);
  const int room = std::max(0, right - x);
  p.drawText(QRect(x, row.top(), room, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
             metrics.elidedText(text, Qt::ElideRight, room));
}

// x is the left edge of the 8-pixel disc and cy its middle line. The rim is the status colour at a
// quarter of its brightness with the same alpha, so a red of 0.8 becomes 0.2, and the 4-pixel core
// is painted on top.
void draw_dot(QPainter& p, int x, int cy, model::NodeStatus status) {
  const QColor fill = status_color(look(), status);
  const QColor edge = QColor::fromRgbF(fill.redF() * 0.25F, fill.greenF() * 0.25F, fill.blueF() * 0.25F, fill.alphaF());
  p.setPen(Qt::NoPen);
  p.setBrush(edge);
  p.drawEllipse(QRectF(x, cy - 4, 8, 8));
  p.setBrush(fill);
  p.drawEllipse(QRectF(x + 2, cy - 2, 4, 4));
}

}  // namespace

// The fonts the rows are drawn with, and the heights they give.
struct SidebarView::Look {
  // The text fonts start from the widget's font, while the two icon fonts start from a default
  // QFont and get only a family and a size. The heights are measured last, once the sizes are set.
  explicit Look(const QFont& base) : label13(base), label12(base), tag(base), caption(base) {
    label13.setPixelSize(13);
    label12.setPixelSize(12);
    tag.setPixelSize(9);
    caption.setFamily(QStringLiteral("Geist"));
    caption.setPixelSize(11);
    for (auto [font, size] : {std::pair{&icon13, 13}, std::pair{&icon10, 10}}) {
      font->setFamily(QStringLiteral("bootstrap-icons"));
      font->setPixelSize(size);
    }
    // Has to follow the setPixelSize call on label12, whose size it copies.
    mark = label12;
    // The tallest of the label, the icon and a floor of 14 sets the height, and the 6 extra pixels
    // leave 3 above and 3 below. With heights of 17 and 13 a row is 17 + 6 = 23 pixels high.
    row = std::max({QFontMetrics(label13).height(), QFontMetrics(icon13).height(), 14}) + 6;
    small_row = std::max(QFontMetrics(label12).height(), QFontMetrics(icon10).height()) + 6;
    // The 12 extra pixels are the 10 above and 2 below that paint_line trims off for a title;
    // change them together.
    header = QFontMetrics(caption).height() + 12;
  }
  QFont label13, label12, tag, caption, mark;
  QFont icon13, icon10;
  int row = 0;
  int small_row = 0;
  int header = 0;
};

int SidebarView::line_height(const Line& line) const {
  // A line without a row is a section title. This null test is how titles are told from rows
  // throughout the class.
  if (!line.row) return look_->header;
  switch (line.row->kind) {
    case sb::Row::Kind::Tree:
    case sb::Row::Kind::Package: return look_->row;
    case sb::Row::Kind::CreatorHeader:
    case sb::Row::Kind::ShowMore: return look_->small_row;
  }
  return look_->row;
}

void SidebarView::paint_line(QPainter& p, const QRect& rect, std::size_t index, view_kit::RowList::RowState state) const {
  // The index is not checked here: it relies on the list having as many heights as lines_ has
  // entries, which show_sections sets up.
  const Line& line = lines_[index];
  const auto& t = look();
  const Look& f = *look_;
  if (!line.row) {
    p.setFont(f.caption);
    p.setPen(tone_color(TextStyle::Faint));
    p.drawText(rect.adjusted(4, 10, 0, -2), Qt::AlignLeft | Qt::AlignVCenter, shown_text(std::string(line.title)).toUpper());
    return;
  }
  const sb::Row& r = *line.row;
  // Pressed is tested first because a row under a held button is usually hovered as well.
  const ButtonStatus status = state.pressed ? ButtonStatus::Pressed : state.hovered ? ButtonStatus::Hovered
                                                                                    : ButtonStatus::Active;
  // QRect's bottom edge is top + height - 1, so a 24-pixel row at 0 has its centre at 11. Adding 1
  // gives 12, and the dot then spans 8 to 16 with 8 pixels free on either side.
  const int cy = rect.center().y() + 1;
  int x = rect.left() + row_left(r);
  const int right = rect.right() - 6;
  // These two kinds have no lead slot, status dot or item glyph, so they are finished here and
  // return before that part.
  if (r.kind == sb::Row::Kind::CreatorHeader || r.kind == sb::Row::Kind::ShowMore) {
    const auto style = flat(t, status);
    fill_round(p, rect, color_of(style.background), 4.0F);
    if (r.kind == sb::Row::Kind::CreatorHeader) {
      draw_text(p, f.icon10, tone_color(TextStyle::Secondary), x, rect,
                QString(QChar(r.collapsed ? sb::glyphs::kChevronRight : sb::glyphs::kChevronDown)), right);
      // Measures the down chevron whichever one was drawn, so the label does not shift when the
      // group is opened or collapsed.
      x += QFontMetrics(f.icon10).horizontalAdvance(QChar(sb::glyphs::kChevronDown)) + 7;
      draw_text(p, f.label12, tone_color(TextStyle::Secondary), x, rect, shown_text(r.label), right);
    } else {
      draw_text(p, f.label12, tone_color(TextStyle::Faint), x, rect, shown_text(r.label), right);
    }
    return;
  }
  const auto style = (r.selected ? button::list_item_selected : button::list_item)(t, status);
  // Rounds all four corners by the first radius, as fill_round takes a single value.
  fill_round(p, rect, color_of(style.background), style.border.radius[0]);
  // The lead slot: a folder's chevron, a package's mark, or nothing.
  const QRect lead(x, rect.top(), kLeadWidth, rect.height());
  // A toggle wins over a lead mark, in the same order as press_line tests them. If the two
  // differed, a click would not do what the drawn mark shows.
  if (r.kind == sb::Row::Kind::Tree && r.toggle) {
    p.setFont(f.icon10);
    p.setPen(tone_color(TextStyle::Secondary));
    p.drawText(lead, Qt::AlignCenter, QString(QChar(r.collapsed ? sb::glyphs::kChevronRight : sb::glyphs::kChevronDown)));
  } else if (r.lead == sb::Lead::Active) {
    p.setFont(f.mark);
    p.setPen(theme::to_qcolor(t.success));
    p.drawText(lead, Qt::AlignCenter, QStringLiteral("◉"));
  } else if (r.lead == sb::Lead::Inactive) {
    p.setFont(f.mark);
    p.setPen(tone_color(TextStyle::Secondary));
    p.drawText(lead, Qt::AlignCenter, QStringLiteral("○"));
  }
  // Moves on by the full slot even when nothing was drawn in it. At depth 0 the slot starts at 6,
  // the dot at 6 + 16 + 7 = 29 and the glyph at 29 + 8 + 7 = 44, counted from the row's left edge.
  x += kLeadWidth + 7;
  draw_dot(p, x, cy, r.status);
  x += 8 + 7;
  // Disabled lowers both tones by a step: the glyph from Secondary to Faint, the label from
  // Default to Secondary.
  const bool off = r.status == model::NodeStatus::Disabled;
  const QString g(QChar(r.glyph));
  draw_text(p, f.icon13, tone_color(off ? TextStyle::Faint : TextStyle::Secondary), x, rect, g, right);
  x += QFontMetrics(f.icon13).horizontalAdvance(g) + 7;
  int label_right = right;
  // The tag is laid out from the right edge before the label is drawn, so a long name is elided in
  // front of it. With right at 250 and a tag text 18 wide, the box is 28 wide and starts at 222,
  // and the label ends at 215.
  if (r.dep_tag) {
    const QString tag = QStringLiteral("DEP");
    const int w = QFontMetrics(f.tag).horizontalAdvance(tag) + 10;
    const int h = QFontMetrics(f.tag).height() + 2;
    const QRect box(right - w, cy - h / 2, w, h);
    p.setPen(QPen(theme::to_qcolor(t.border), 1.0));
    p.setBrush(Qt::NoBrush);
    // The 1-pixel pen is centred on its path, so the half-pixel inset keeps the outline within
    // box.
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(f.tag);
    p.setPen(tone_color(TextStyle::Faint));
    p.drawText(box, Qt::AlignCenter, tag);
    label_right = box.left() - 7;
  }
  draw_text(p, f.label13, tone_color(off ? TextStyle::Secondary : TextStyle::Default), x, rect, shown_text(r.label), label_right);
}

void SidebarView::press_line(std::size_t index, QPoint at) {
  // Ignores clicks on section titles and on an index beyond the current lines.
  if (index >= lines_.size() || !lines_[index].row) return;
  const sb::Row& r = *lines_[index].row;
  const int lead = row_left(r);
  // at.x() is compared with row_left directly, so it has to be counted from the row's left edge.
  // At depth 1 the slot covers 22 to 37: a click at 37 can toggle the folder, while one at 38
  // sends the row's own message.
  const bool on_lead = at.x() >= lead && at.x() < lead + kLeadWidth;
  if (on_lead && r.kind == sb::Row::Kind::Tree && r.toggle) return sink_(message::ToggleFolderCollapsed{*r.toggle});
  // Only the inactive mark has an action of its own. A click on an active mark or an empty slot
  // falls through to the row's message.
  if (on_lead && r.lead == sb::Lead::Inactive) {
    // The "○" of a package without a way to switch is inert.
    if (r.lead_message) sink_(*r.lead_message);
    return;
  }
  sink_(r.message);
}

// The pointers lead into sections_ and hold only until the next show_sections call.
std::vector<const sidebar::Row*> SidebarView::shown_rows() const {
  std::vector<const sb::Row*> out;
  for (const auto& line : lines_) {
    if (line.row) out.push_back(line.row);
  }
  return out;
}

// Finds the row by address, not by content, so it needs a pointer taken since the last
// show_sections. An unknown one gives an empty rectangle, while null would match the first title
// line.
QRect SidebarView::row_rect(const sidebar::Row* row) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].row == row) return list_->row_rect(i);
  }
  return {};
}

void SidebarView::show_sections(std::vector<sidebar::Section> sections) {
  // The sections must be in the member before any address is taken: pointers into the parameter's
  // rows would dangle once this method returns.
  sections_ = std::move(sections);
  lines_.clear();
  for (const auto& section : sections_) {
    // The title takes a line of its own, so a section of 3 rows yields 4 lines.
    lines_.push_back({section.title, nullptr});
    for (const auto& row : section.rows) lines_.push_back({section.title, &row});
  }
  std::vector<int> heights;
  heights.reserve(lines_.size());
  // One height per line in the same order, since the list passes back only an index and the
  // callbacks use it on lines_.
  for (const auto& line : lines_) heights.push_back(line_height(line));
  list_->set_rows(std::move(heights), 3);
}


SidebarView::SidebarView(Sink sink, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink)), look_(std::make_unique<Look>(font())) {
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

  menu_ = new QWidget;
  menu_->setObjectName(QStringLiteral("sidebar-create-menu"));
  menu_->setAttribute(Qt::WA_StyledBackground);
  menu_->setStyleSheet(card_sheet(QStringLiteral("sidebar-create-menu"), 8));
  auto* menu_column = new QVBoxLayout(menu_);
  menu_column->setContentsMargins(6, 6, 6, 6);
  menu_column->setSpacing(2);
  // All is left out on purpose: the message below is dereferenced without a test, so each entry
  // needs a kind for which create_message returns one.
  const std::array<std::pair<std::uint8_t, std::string_view>, 6> entries{{{sb::filter::kAliases, "Alias"},
                                                                          {sb::filter::kTriggers, "Trigger"},
                                                                          {sb::filter::kHotkeys, "Hotkey"},
                                                                          {sb::filter::kFolders, "Folder"},
                                                                          {sb::filter::kModules, "Module"},
                                                                          {sb::filter::kPackages, "Package"}}};
  for (const auto& [kind, text] : entries) {
    QHBoxLayout* row = nullptr;
    auto* entry = framed(flat, {5, 10, 5, 10}, [this, m = *sb::create_message(kind)] { sink_(m); }, row,
                         QStringLiteral("sidebar-menu-entry"));
    row->setSpacing(10);
    // Indexes the chips by filter value, so the order of chips() has to match those values.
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
  search_row->addWidget(glyph(sb::glyphs::kSearch, 12, TextStyle::Faint));
  search_ = view_kit::text_input("sidebar-search", QStringLiteral("Search automations…"), {},
                                 [this](std::string text) { sink_(message::SearchChanged{std::move(text)}); });
  QFont font = search_->font();
  font.setPixelSize(13);
  search_->setFont(font);
  search_->setFrame(false);
  // Takes away the field's own frame and padding; the search box around it already draws the
  // border.
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
  search_row->addWidget(search_, 1);
  QHBoxLayout* clear_row = nullptr;
  clear_ = framed(flat, {2, 2, 2, 2}, [this] { sink_(message::ClearSearch{}); }, clear_row,
                  QStringLiteral("sidebar-search-clear"));
  clear_row->addWidget(label(QStringLiteral("✕"), 12, TextStyle::Secondary));
  fit(clear_, clear_row);
  clear_->hide();
  search_row->addWidget(clear_);
  header->addWidget(search_box);

  // This layout and shortcut_place_ are empty slots that sync fills. Adding them now fixes their
  // place between the search box and the list, however often their content is replaced.
  chips_place_ = new QVBoxLayout;
  chips_place_->setContentsMargins(0, 0, 0, 0);
  header->addLayout(chips_place_);
  shortcut_place_ = new QVBoxLayout;
  shortcut_place_->setContentsMargins(0, 0, 0, 0);
  header->addLayout(shortcut_place_);
  // Attaching the header to the column also gives the widgets collected in it their parent.
  column->addLayout(header);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("sidebar-list"));
  // Makes the holder follow the viewport's width. Together with the hidden horizontal bar this
  // means long names are elided rather than scrolled sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("sidebar-list-holder"));
  holder->setStyleSheet(QStringLiteral("#sidebar-list-holder { background: transparent; }"));
  auto* list_place = new QVBoxLayout(holder);
  list_place->setContentsMargins(0, 6, 0, 6);
  // The callbacks read lines_ when they are called, so new sections need no new list widget. The
  // last one answers false for section titles.
  list_ = new view_kit::RowList(
      [this](QPainter& p, const QRect& rect, std::size_t i, view_kit::RowList::RowState state) {
        paint_line(p, rect, i, state);
      },
      [this](std::size_t i, QPoint at) { press_line(i, at); },
      [this](std::size_t i) { return i < lines_.size() && lines_[i].row != nullptr; });
  list_->setObjectName(QStringLiteral("sidebar-rows"));
  // What a row says, for whoever reads the list without seeing it.
  list_->set_describe([this](std::size_t i) {
    if (i >= lines_.size()) return QString();
    const auto& line = lines_[i];
    // Gives the whole label, although the painted one is cut and elided.
    const std::string_view text = line.row != nullptr ? std::string_view(line.row->label) : line.title;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  });
  list_place->addWidget(list_);
  // Takes up the spare height, so a short list stays at the top.
  list_place->addStretch(1);
  scroll->setWidget(holder);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to come after setWidget, which turns this property on. Left on, the holder would cover the
  // sidebar's gradient.
  holder->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(4, 8, 0, 2);
  footer->setSpacing(8);
  footer->addWidget(status_dot(model::NodeStatus::Enabled));
  server_ = label({}, 12);
  server_->setObjectName(QStringLiteral("sidebar-server"));
  server_->setMinimumWidth(1);
  // Ignoring the size hint lets the server name shrink to 1 pixel, so a long one cannot push the
  // error note and the palette button out of the fixed width.
  server_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  footer->addWidget(server_, 1);
  errors_ = label({}, 11, TextStyle::Danger);
  errors_->setObjectName(QStringLiteral("sidebar-errors"));
  footer->addWidget(errors_);
  QHBoxLayout* palette_row = nullptr;
  auto* palette = framed(subtle, {2, 6, 2, 6}, [this] { sink_(message::OpenPalette{}); }, palette_row,
                         QStringLiteral("sidebar-palette"));
  palette_row->addWidget(label(QStringLiteral("Ctrl+P"), 11, TextStyle::Secondary));
  fit(palette, palette_row);
  footer->addWidget(palette);
  column->addLayout(footer);
}

// Defined here because the unique_ptr can destroy Look only where that type is complete.
SidebarView::~SidebarView() = default;

void SidebarView::sync(const State& w) {
  // These three follow the state on each call, ahead of the revision test below.
  menu_->setVisible(w.create_menu_open);
  view_kit::set_live_text(search_, QString::fromStdString(w.search));
  clear_->setVisible(!w.search.empty());
  // Every message of every window brings a sync: the lists are worked out
  // again only when this window's state may have changed.
  if (shown_ == &w && shown_revision_ == w.revision) return;
  // Both the window and its revision are remembered, because two windows can stand at the same
  // number: going from one at 5 to another at 5 must still rebuild. A change to the state that
  // leaves revision alone does not reach the parts below.
  shown_ = &w;
  shown_revision_ = w.revision;

  const auto counts = sb::counts(w);
  // The tuple names the parts of the state the chips are drawn from; anything more they come to
  // show belongs in it too.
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
      // A glyph of 0 means the chip has none, so no empty label or extra spacing is added.
      if (chip.glyph != 0) row->addWidget(glyph(chip.glyph, 10, TextStyle::Secondary), 0, Qt::AlignVCenter);
      row->addWidget(label(QString::fromUtf8(chip.label.data(), static_cast<qsizetype>(chip.label.size())), 11),
                     0, Qt::AlignVCenter);
      // All has no number, as index 0 of counts is unused.
      if (chip.value != sb::filter::kAll) {
        const auto n = counts[chip.value];
        auto* count = label(QString::number(n), 11, n > 0 ? TextStyle::Secondary : TextStyle::Faint);
        count->setObjectName(QStringLiteral("sidebar-chip-count"));
        row->addWidget(count, 0, Qt::AlignVCenter);
      }
      fit(b, row);
      // Pins the chip to the size of its finished content, so this too must follow the last
      // addWidget.
      b->setFixedSize(row->minimumSize());
      chips->add(b);
    }
    view_kit::replace_widget(chips_place_, chips_, chips, 0);
  });

  shortcut_region_.update(w.sidebar_filter, [&] {
    QWidget* next = nullptr;
    if (const auto m = sb::create_message(w.sidebar_filter)) {
      QHBoxLayout* row = nullptr;
      auto* b = framed(subtle, {4, 9, 4, 9}, [this, m = *m] { sink_(m); }, row, QStringLiteral("sidebar-create-new"));
      row->setSpacing(6);
      row->addWidget(glyph(sb::glyphs::kPlus, 10, TextStyle::Secondary));
      // Reached only when create_message gave a message, so the kind is never the empty word of
      // All.
      row->addWidget(label(QString::fromStdString(fmt::format("Create new {}", sb::chips()[w.sidebar_filter].kind)), 11));
      row->addStretch(1);
      fit(b, row);
      next = b;
    } else {
      // With no shortcut to offer, a widget of height 0 fills the slot, so replace_widget is
      // handed a real widget in either case.
      next = new QWidget;
      next->setFixedHeight(0);
    }
    view_kit::replace_widget(shortcut_place_, shortcut_, next, 0);
  });

  show_sections(sb::sections(w));

  view_kit::set_live_text(server_, QString::fromStdString(w.server));
  const auto note = sb::error_note(sb::error_count(w));
  view_kit::set_live_text(errors_, QString::fromStdString(note));
  // A count of 0 gives an empty note, which hides the label; a count of 2 shows "2 errors".
  errors_->setVisible(!note.empty());
}

}  // namespace korvel::ui::automations_window::sidebar
