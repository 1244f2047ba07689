/*
 * Builds the dashboard's widgets once and afterwards changes their contents in place. The
 * constructor lays out the heading, four stat cards, the creation tiles and the place for featured
 * packages, then calls sync to fill them. sync compares the state's address and revision with
 * those last shown, and on a change refreshes the counts, the card messages, the profile line and
 * the featured part. Presses leave through the sink as window messages. The session link arrives
 * separately through set_session_link and is remembered between syncs.
 */
#include "ui/windows/automations_window/dashboard/dashboard_scene.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/chrome/wrap_row.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "cloud/registry/package_search_result.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/rule.h"
#include "ui/windows/automations_window/dashboard/dashboard_stats.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::dashboard {

// The window's shared view parts.
using namespace view;

namespace {

using model::NodeStatus;
using theme::builtins::ButtonStatus;
using theme::builtins::ButtonStyle;
namespace button = theme::builtins::button;
namespace glyphs = sidebar::glyphs;

const theme::Theme& look() { return view_kit::dialog_theme(); }

// The theme's text colour with its alpha replaced, so the tint contrasts with the surface in a
// light or a dark theme alike.
theme::Color tinted_text(float alpha) {
  auto c = look().text;
  c.a = alpha;
  return c;
}

// Hovered and pressed share one look, the surface 6 percent brighter. The colour passes through
// QColor for lighter() and comes back as float channels.
ButtonStyle card_style(const theme::Theme& t, ButtonStatus s) {
  ButtonStyle out;
  QColor bg = theme::to_qcolor(t.surface);
  if (s == ButtonStatus::Hovered || s == ButtonStatus::Pressed) bg = bg.lighter(106);
  out.background = theme::Background{theme::Color{static_cast<float>(bg.redF()), static_cast<float>(bg.greenF()),
                                                  static_cast<float>(bg.blueF()), static_cast<float>(bg.alphaF())}};
  out.text_color = t.text;
  out.border = theme::Border{t.border, 1.0F, theme::uniform_radius(8.0F)};
  return out;
}

// The three numbers are alphas of the text colour laid over whatever is behind the tile. Any
// status other than hovered or pressed takes the rest value.
ButtonStyle tile_style(const theme::Theme& t, ButtonStatus s, float hovered, float pressed, float rest) {
  ButtonStyle out;
  const float a = s == ButtonStatus::Hovered ? hovered : s == ButtonStatus::Pressed ? pressed : rest;
  out.background = theme::Background{tinted_text(a)};
  out.text_color = t.text;
  out.border = theme::Border{t.border, 1.0F, theme::uniform_radius(8.0F)};
  return out;
}
ButtonStyle create_tile_style(const theme::Theme& t, ButtonStatus s) { return tile_style(t, s, 0.09F, 0.06F, 0.04F); }
// At rest the alpha is 0, so this tile shows just its border until the pointer reaches it, unlike
// the creation tiles, which keep a faint fill.
ButtonStyle palette_tile_style(const theme::Theme& t, ButtonStatus s) { return tile_style(t, s, 0.06F, 0.04F, 0.0F); }

// The count under its caption; the button's press is wired by the scene.
QPushButton* stat_card(const QString& caption, const QString& object_name, std::function<void()> pressed) {
  // The button gets no text of its own; the caption, dot and count are child widgets in a layout
  // placed on it.
  auto* b = view_kit::button({}, card_style, {16, 16, 16, 16}, std::move(pressed), 0, object_name);
  auto* column = new QVBoxLayout(b);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  auto* dot = status_dot(NodeStatus::Enabled);
  // sync finds the dot and the count again by these object names, so a rename here must be made
  // there too.
  dot->setObjectName(QStringLiteral("stat-dot"));
  top->addWidget(dot, 0, Qt::AlignVCenter);
  top->addWidget(label(caption.toUpper(), 10, TextStyle::Faint), 0, Qt::AlignVCenter);
  top->addStretch(1);
  column->addLayout(top);
  auto* count = label(QStringLiteral("0"), 34, TextStyle::Default, QStringLiteral("Geist"));
  QFont f = count->font();
  f.setWeight(QFont::Light);
  count->setFont(f);
  count->setObjectName(QStringLiteral("stat-count"));
  column->addWidget(count);
  // A push button takes its size hint from its own text, which is empty here, so the layout's
  // minimum is set by hand. It is measured while the count still reads 0.
  b->setMinimumSize(column->minimumSize());
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return b;
}

QPushButton* tile(char16_t icon, const QString& text, view_kit::ButtonLook style, std::function<void()> pressed,
                  const QString& name) {
  auto* b = view_kit::button({}, style, {14, 8, 14, 8}, std::move(pressed), 0, name);
  auto* column = new QVBoxLayout(b);
  column->setContentsMargins(8, 14, 8, 14);
  column->setSpacing(8);
  column->addWidget(glyph(icon, 18, TextStyle::Secondary), 0, Qt::AlignHCenter);
  column->addWidget(label(text, 12), 0, Qt::AlignHCenter);
  // Equal widths keep the tiles in even columns when the row wraps; the height may still grow with
  // the font.
  b->setFixedWidth(92);
  b->setMinimumHeight(column->minimumSize().height());
  return b;
}

// The pointers to child widgets are set once in the constructor, except featured_, which changes
// whenever the featured part is rebuilt.
class DashboardScene : public Scene {
 public:
  DashboardScene(const State& w, const Sink& sink) : sink_(sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // pane_column hands back the layout to fill through its first argument; column is null until
    // this call.
    outer->addWidget(pane_column(column, 24));

    auto* head = new QVBoxLayout;
    head->setSpacing(10);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(10);
    title_row->addWidget(status_dot(NodeStatus::Enabled), 0, Qt::AlignVCenter);
    auto* title = label(QStringLiteral("Automations"), 30, TextStyle::Default, QStringLiteral("Geist"));
    title->setObjectName(QStringLiteral("scene-title"));
    title_row->addWidget(title, 0, Qt::AlignVCenter);
    title_row->addStretch(1);
    // The dot's tone and the empty text beside it are placeholders: the sync at the end of the
    // constructor replaces them with the mark for link_.
    link_dot_ = status_dot(NodeStatus::Disabled);
    title_row->addWidget(link_dot_, 0, Qt::AlignVCenter);
    link_text_ = label({}, 13, TextStyle::Secondary);
    link_text_->setObjectName(QStringLiteral("dashboard-link"));
    title_row->addWidget(link_text_, 0, Qt::AlignVCenter);
    head->addLayout(title_row);
    profile_ = label({}, 13, TextStyle::Secondary);
    profile_->setObjectName(QStringLiteral("dashboard-profile"));
    profile_->setWordWrap(true);
    head->addWidget(profile_);
    head->addWidget(view_kit::rule());
    column->addLayout(head);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // The order of the captions is the order of counts, tones and messages_ in sync; all four are
    // joined by index, so a card added or moved must change in each of them.
    const std::array<std::pair<const char*, const char*>, 4> captions{{{"Active", "stat-active"},
                                                                        {"Errors", "stat-errors"},
                                                                        {"Disabled", "stat-disabled"},
                                                                        {"Packages", "stat-packages"}}};
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      // The message follows the counts, so it is read at the press.
      cards_[i] = stat_card(QString::fromUtf8(captions[i].first), QString::fromUtf8(captions[i].second),
                            [this, i, sink] { sink(messages_[i]); });
      cards->addWidget(cards_[i], 1);
    }
    column->addLayout(cards);

    auto* create = new QVBoxLayout;
    create->setSpacing(8);
    create->addWidget(section_label(QStringLiteral("Create")));
    auto* tiles = new chrome::WrapRow(10, 10);
    tiles->setObjectName(QStringLiteral("dashboard-tiles"));
    // Each tile's message is fixed, so its press handler holds a copy, where the stat cards look
    // theirs up through the scene.
    const std::array<std::tuple<char16_t, const char*, Message>, 6> creators{{
        {glyphs::kAlias, "Alias", message::NewAlias{}},
        {glyphs::kTrigger, "Trigger", message::NewTrigger{}},
        {glyphs::kHotkey, "Hotkey", message::NewHotkey{}},
        {glyphs::kFolder, "Folder", message::NewFolder{}},
        {glyphs::kModule, "Module", message::NewModule{}},
        {glyphs::kLocalPackage, "Package", message::NewPackage{}},
    }};
    for (const auto& [icon, text, m] : creators) {
      tiles->add(tile(icon, QString::fromUtf8(text), create_tile_style, [sink, m] { sink(m); },
                      QStringLiteral("dashboard-tile")));
    }
    tiles->add(tile(glyphs::kSearch, QStringLiteral("Ctrl+P"), palette_tile_style, [sink] { sink(message::OpenPalette{}); },
                    QStringLiteral("dashboard-tile")));
    create->addWidget(tiles);
    column->addLayout(create);

    auto* discover = new QVBoxLayout;
    discover->setSpacing(8);
    discover->addWidget(section_label(QStringLiteral("Discover")));
    // An empty layout that keeps the place between the section label and the "See more" row, so
    // the featured part can be swapped without touching its neighbours.
    featured_place_ = new QVBoxLayout;
    featured_place_->setContentsMargins(0, 0, 0, 0);
    discover->addLayout(featured_place_);
    auto* more = new QHBoxLayout;
    more->addStretch(1);
    more->addWidget(view_kit::button(QStringLiteral("See more →"), button::secondary, {5, 10, 5, 10},
                                     [sink] { sink(message::OpenDiscover{}); }, 13,
                                     QStringLiteral("dashboard-see-more")));
    discover->addLayout(more);
    column->addLayout(discover);
    // Takes up the spare height, so the sections stay together at the top of a tall pane.
    column->addStretch(1);
    // Must come last: sync writes to the cards, the profile label, the link mark and the featured
    // place built above.
    sync(w);
  }

  void sync(const State& w) override {
    // Every message of every window brings a sync; the counts walk every
    // script, so only a changed state is counted again.
    if (shown_ == &w && shown_revision_ == w.revision) return;
    shown_ = &w;
    shown_revision_ = w.revision;
    const auto stats = dashboard::dashboard_stats(w);
    const std::array<std::uint64_t, 4> counts{stats.active, stats.errors, stats.disabled, stats.packages};
    // The errors card alone changes tone with its count: with 0 errors its dot is as muted as the
    // disabled card's, and from 1 on it shows the error tone.
    const std::array<NodeStatus, 4> tones{NodeStatus::Enabled,
                                          stats.errors > 0 ? NodeStatus::Error : NodeStatus::Disabled,
                                          NodeStatus::Disabled, NodeStatus::Enabled};
    // Pressing the errors card opens the first failing script; with no error it sends
    // ShowDashboard, as the active and disabled cards do. The packages card sets the sidebar
    // filter instead.
    messages_ = {message::ShowDashboard{},
                 stats.first_error ? Message{message::OpenScript{*stats.first_error}} : Message{message::ShowDashboard{}},
                 message::ShowDashboard{}, message::SetSidebarFilter{sidebar::filter::kPackages}};
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      view_kit::set_live_text(cards_[i]->findChild<QLabel*>(QStringLiteral("stat-count")),
                              QString::number(counts[i]));
      set_status(cards_[i]->findChild<QWidget*>(QStringLiteral("stat-dot")), tones[i]);
    }
    // A window without a host shows a dash in the brackets.
    view_kit::set_live_text(profile_, QString::fromStdString(
                                          fmt::format("Profile · {} ({})", w.server, w.host.value_or("—"))));
    std::vector<std::string> installed;
    for (const auto& e : w.installed.packages) installed.push_back(e.specifier);
    // The key pairs the featured list's address with the installed specifiers. The list is shared
    // and immutable, so a new one comes under a new pointer; the specifiers are in the key because
    // the cards are built from the whole state, and an install or removal can leave the featured
    // pointer as it was.
    featured_region_.update(std::pair{static_cast<const void*>(w.featured.get()), std::move(installed)}, [&] {
      QWidget* next = nullptr;
      // The list is null until a load succeeds, and a load may also bring an empty one; both cases
      // show the notice.
      if (w.featured && !w.featured->empty()) {
        next = new QWidget;
        next->setObjectName(QStringLiteral("dashboard-featured"));
        auto* cards = new QVBoxLayout(next);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(8);
        // At most three cards: of five featured packages the first three are shown, of two both.
        for (std::size_t i = 0; i < w.featured->size() && i < 3; ++i) {
          cards->addWidget(discover_result_card(w, (*w.featured)[i], sink_));
        }
      } else {
        next = label(QStringLiteral("Browse the korvel cloud for packages to install."), 13, TextStyle::Secondary);
        next->setObjectName(QStringLiteral("dashboard-discover-notice"));
      }
      view_kit::replace_widget(featured_place_, featured_, next, 0);
    });
    // The link is not read from the window state, so the remembered value is applied again; on the
    // first sync this writes "No session".
    set_session_link(link_);
  }

  // Stores the link before drawing it, because a later sync draws from link_ and would otherwise
  // bring back the old mark.
  void set_session_link(dashboard::SessionLink link) override {
    link_ = link;
    const auto mark = dashboard::link_mark(link);
    // The mark's text is a string_view, which promises no terminating zero, so its length is
    // passed along.
    view_kit::set_live_text(link_text_, QString::fromUtf8(mark.text.data(), static_cast<qsizetype>(mark.text.size())));
    set_status(link_dot_, mark.tone);
  }

 private:
  // Compared by address and not read through. It starts null, so the first sync always goes past
  // the early return, whatever the revision.
  const State* shown_ = nullptr;
  std::uint64_t shown_revision_ = 0;
  std::array<QPushButton*, 4> cards_{};
  // Read by the cards' press handlers through the scene, so a press sends what the latest sync
  // stored.
  std::array<Message, 4> messages_{};
  QWidget* link_dot_ = nullptr;
  QLabel* link_text_ = nullptr;
  QLabel* profile_ = nullptr;
  QVBoxLayout* featured_place_ = nullptr;
  QWidget* featured_ = nullptr;
  // The featured list shown and the specifiers installed.
  view_kit::Region<std::pair<const void*, std::vector<std::string>>> featured_region_;
  // A copy, because sync builds new featured cards long after the constructor's reference may have
  // ended.
  Sink sink_;
  dashboard::SessionLink link_ = dashboard::SessionLink::None;
};

}  // namespace

// The scene is made without a parent, so the caller must put it into a widget tree or delete it.
Scene* make_dashboard_scene(const State& w, const Sink& sink) { return new DashboardScene(w, sink); }

}  // namespace korvel::ui::automations_window::dashboard
