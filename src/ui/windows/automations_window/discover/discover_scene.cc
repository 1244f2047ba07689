/*
 * Builds two panes of the automations window as Qt widgets from a State they only read, and turns
 * what the user does into Messages handed to a Sink. The Discover scene lives on while State
 * changes: its constructor lays out the fixed controls and calls sync, and later sync calls push
 * State into those same widgets and use a key to decide whether the body is rebuilt. The Private &
 * Shared scene is drawn whole by its constructor and has an empty sync, so new data reaches it
 * only through a changed scene key and a new scene. In the first scene order matters: the body's
 * layout must exist before sync runs, and the comment box is filled after the body is settled,
 * because a rebuild swaps that box.
 */
#include "ui/windows/automations_window/discover/discover_scene.h"

// Discover (search, results, a package's detail with README, rating and
// comments) and Private & Shared (the user's own cloud packages and the
// ones friends shared). The search row stays while results come and go,
// so the box keeps its focus; the part below is built again only when what
// it shows changes.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cloud/registry/comment_view.h"
#include "cloud/registry/package_search_result.h"
#include "theme/qt_style.h"
#include "ui/chrome/wrap_row.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::discover {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;

// False both without a snapshot holder and while the holder has nothing loaded. The loaded
// snapshot is kept in a local, so the null test and the flag read the same one.
bool signed_in(const State& w) {
  if (!w.cloud.snapshot) return false;
  const auto snap = w.cloud.snapshot->load();
  return snap && snap->signed_in;
}

// Copies the strings, so a kept key does not lean on State. Order counts: [a, b] and [b, a]
// compare unequal.
std::vector<std::string> installed_specifiers(const State& w) {
  std::vector<std::string> specifiers;
  for (const auto& e : w.installed.packages) specifiers.push_back(e.specifier);
  return specifiers;
}

// Takes the common scene header, hides its dot and sets both texts once; the scenes here keep only
// its widget, so the texts are not updated later.
Header plain_header(const QString& title, const QString& subtitle) {
  Header header = scene_header(nullptr, nullptr);
  header.dot->hide();
  view_kit::set_live_text(header.title, title);
  view_kit::set_live_text(header.subtitle, subtitle);
  return header;
}

// The results, detail and comments shown, busy, the error, signed in and
// the specifiers installed.
using BodyKey = std::tuple<const void*, const void*, const void*, bool, std::optional<std::string>, bool,
                           std::vector<std::string>>;

// The pointers stand for the contents: a list that arrives as a new object counts as a change
// without comparing its items. New data must therefore come in a new object, as an edit inside the
// old one leaves the key equal.
BodyKey discover_body_key(const State& w) {
  // The query, the scope and the comment draft are left out because sync writes them into live
  // widgets. With the draft in the key, each typed letter would rebuild the box being typed in.
  return {static_cast<const void*>(w.discover_results.get()), static_cast<const void*>(w.discover_detail.get()),
          static_cast<const void*>(w.discover_comments.get()), w.discover_busy && !w.install.busy, w.scene_error,
          signed_in(w), installed_specifiers(w)};
}

QWidget* comment_block(const records::CommentView& c) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 2);
  box->setObjectName(QStringLiteral("comment"));
  const auto& look = view_kit::dialog_theme();
  QColor author = theme::to_qcolor(look.accent);
  // Moves each channel 45% of the way to white, so the name is a paler accent: 0.2 becomes 0.2 +
  // 0.8 * 0.45 = 0.56, and 1.0 stays 1.0. The accent's alpha is not carried over; the result is
  // opaque.
  author = QColor::fromRgbF(author.redF() + (1 - author.redF()) * 0.45, author.greenF() + (1 - author.greenF()) * 0.45,
                            author.blueF() + (1 - author.blueF()) * 0.45);
  auto* who = label(q(c.user_nickname.value_or("someone")), 12);
  // Added at the end, so what label() set is kept while this colour, coming last, wins over an
  // earlier one.
  who->setStyleSheet(who->styleSheet() + QStringLiteral(" color: %1;").arg(rgba(author)));
  column->addWidget(who);
  auto* body = label(q(c.body), 13);
  body->setWordWrap(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(body);
  return box;
}

// Holds pointers to the widgets that sync must reach again. Everything else is left to Qt's parent
// and layout ownership.
class DiscoverScene : public Scene {
 public:
  // State is read during the call and not kept; the sink is copied, both into sink_ and into the
  // callbacks.
  DiscoverScene(const State& w, const Sink& sink) : sink_(sink) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // pane_column fills in column_, so this has to come before the first use of column_ below.
    outer->addWidget(pane_column(column_, 16));
    column_->addWidget(
        plain_header(QStringLiteral("Discover packages"), QStringLiteral("Browse and install public packages")).widget);

    auto* search = new QHBoxLayout;
    search->setSpacing(8);
    // DiscoverSearch carries no text, whether it comes from the box or from the button. The query
    // has to have reached State through DiscoverQueryChanged by then.
    query_ = input("discover-query", QStringLiteral("Search packages…"), 13,
                   [sink](std::string text) { sink(message::DiscoverQueryChanged{std::move(text)}); },
                   [sink] { sink(message::DiscoverSearch{}); });
    search->addWidget(query_, 1);
    search->addWidget(view_kit::button(QStringLiteral("Search"), button::primary, {5, 12, 5, 12},
                                       [sink] { sink(message::DiscoverSearch{}); }, 13,
                                       QStringLiteral("discover-search")));
    column_->addLayout(search);

    // The radios wrap under each other when the window is narrow.
    auto* scope = new chrome::WrapRow(16, 8);
    scope->setObjectName(QStringLiteral("discover-scope"));
    scope->add(label(QStringLiteral("Scope"), 13, TextStyle::Secondary));
    auto* group = new QButtonGroup(this);
    // The value serves three times: as the end of the object name, as the initial check and as the
    // group id. sync reads it back from the name's last character, so values must stay within 0 to
    // 9: 2 gives "discover-scope-2", which is read as 2 again.
    const auto add = [&](std::uint8_t value, const QString& text) {
      auto* radio = new QRadioButton(text);
      radio->setObjectName(QStringLiteral("discover-scope-%1").arg(value));
      radio->setChecked(w.discover_category == value);
      group->addButton(radio, value);
      scope->add(radio);
      radios_.push_back(radio);
    };
    add(0, QStringLiteral("Relevant"));
    // Without a host the id 1 is left out and the other ids do not shift. The radio is made only
    // here, which is why discover_scene_key carries the host.
    if (w.host) add(1, q(fmt::format("For {} only", *w.host)));
    add(2, QStringLiteral("Universal packages only"));
    add(3, QStringLiteral("All packages"));
    // idClicked answers to clicks, not to setChecked, so the scope that sync applies is not sent
    // back as a new selection.
    QObject::connect(group, &QButtonGroup::idClicked, this, [sink](int id) {
      sink(message::DiscoverCategorySelected{static_cast<std::uint8_t>(id)});
    });
    column_->addWidget(scope);

    body_place_ = new QVBoxLayout;
    body_place_->setContentsMargins(0, 0, 0, 0);
    column_->addLayout(body_place_);
    column_->addStretch(1);
    // Fills the first body; body_place_ must already be in the column.
    sync(w);
  }

  // Brings the widgets in line with State. It can run any number of times, and with an unchanged
  // body key it touches only the texts and radios.
  void sync(const State& w) override {
    set_text(query_, w.discover_query);
    for (auto* radio : radios_) {
      const int value = radio->objectName().back().digitValue();
      // Qt refuses to uncheck the checked radio of an exclusive group, and checking another clears
      // it, so the loop works in either direction. Going from 0 to 3, the uncheck of 0 is ignored
      // and checking 3 then clears it.
      if (radio->isChecked() != (value == w.discover_category)) radio->setChecked(value == w.discover_category);
    }
    // The lambda runs only when a rebuild is due; body_ names the old widget to replace and then
    // the new one.
    body_region_.update(discover_body_key(w), [&] { view_kit::replace_widget(body_place_, body_, build_body(w)); });
    // After the update, because a rebuild may just have made a new box, which starts empty, or
    // left none at all.
    if (draft_) set_text(draft_, w.comment_draft);
  }

 private:
  QWidget* build_body(const State& w) {
    // The old box goes away with the old body. Without this reset, sync would write through a
    // stale pointer whenever the new body has no comment box.
    draft_ = nullptr;
    QVBoxLayout* column = nullptr;
    QWidget* body = view_kit::column_box(column, 16);
    // An install in progress does not count as work here; discover_body_key uses the same
    // condition, so the line comes and goes with the key.
    if (w.discover_busy && !w.install.busy) column->addWidget(label(QStringLiteral("Working…"), 13, TextStyle::Secondary));
    if (w.scene_error) {
      auto* error = label(q(*w.scene_error), 13, TextStyle::Danger);
      error->setObjectName(QStringLiteral("discover-error"));
      error->setWordWrap(true);
      column->addWidget(error);
    }
    // An open detail wins over results that State may still hold, so the list can show again once
    // the detail is cleared.
    if (w.discover_detail) {
      column->addWidget(build_detail(w, *w.discover_detail));
    } else if (w.discover_results && !w.discover_results->empty()) {
      for (const auto& r : *w.discover_results) column->addWidget(discover_result_card(w, r, sink_));
    } else if (!w.discover_busy && !w.scene_error) {
      // After a failed search or detail the error says what happened; an
      // invitation to search beside it would contradict it.
      auto* none = label(QStringLiteral("No results yet — enter a search and press Search."), 13, TextStyle::Secondary);
      none->setObjectName(QStringLiteral("discover-no-results"));
      column->addWidget(none);
    }
    return body;
  }

  QWidget* build_detail(const State& w, const records::PackageDetail& d) {
    // The callbacks copy this local rather than capture the scene itself.
    const Sink sink = sink_;
    QVBoxLayout* column = nullptr;
    QWidget* box = view_kit::column_box(column, 8);
    box->setObjectName(QStringLiteral("discover-detail"));
    const std::string owner = d.package.owner_nickname.value_or("you");
    auto* top = new QHBoxLayout;
    top->addWidget(view_kit::button(QStringLiteral("‹ Back"), button::secondary, {5, 10, 5, 10},
                                    [sink] { sink(message::DiscoverBack{}); }, 12, QStringLiteral("discover-back")));
    top->addStretch(1);
    if (is_installed(w, owner, d.package.name)) {
      // Disabled and with an empty action: it takes the Install button's place only to show the
      // state.
      auto* installed = view_kit::button(QStringLiteral("Installed"), button::secondary, {5, 10, 5, 10}, [] {}, 12,
                                         QStringLiteral("discover-installed"));
      installed->setEnabled(false);
      top->addWidget(installed);
    } else {
      top->addWidget(view_kit::button(QStringLiteral("Install"), button::primary, {5, 10, 5, 10},
                                      [sink] { sink(message::DiscoverInstall{}); }, 12,
                                      QStringLiteral("discover-install")));
    }
    column->addLayout(top);
    auto* name = label(q(d.package.name), 20);
    name->setObjectName(QStringLiteral("discover-detail-name"));
    column->addWidget(name);
    auto* metrics = rich(metrics_line(owner, d.latest_version, d.install_count, d.avg_rating, d.rating_count), 12,
                         TextStyle::Secondary);
    metrics->setObjectName(QStringLiteral("discover-metrics"));
    column->addWidget(metrics);
    if (!d.package.description.empty()) {
      auto* description = label(q(d.package.description), 13);
      description->setWordWrap(true);
      column->addWidget(description);
    }
    if (d.readme) column->addWidget(faint_card(markdown_view(*d.readme, sink), 10));
    // Rating and writing need a signed-in user, while the comments further down are listed for
    // everyone.
    if (signed_in(w)) column->addWidget(star_rate_row(rate_package, sink));
    column->addSpacing(8);
    column->addWidget(section_label(QStringLiteral("Comments")));
    if (signed_in(w)) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      // Made empty; sync fills it from w.comment_draft right after the rebuild, so a half-written
      // comment survives a new body.
      draft_ = input("discover-comment", QStringLiteral("Add a comment…"), 13,
                     [sink](std::string text) { sink(message::CommentDraftChanged{std::move(text)}); },
                     [sink] { sink(message::AddComment{}); });
      row->addWidget(draft_, 1);
      row->addWidget(view_kit::button(QStringLiteral("Post"), button::secondary, {5, 12, 5, 12},
                                      [sink] { sink(message::AddComment{}); }, 13, QStringLiteral("discover-post")));
      column->addLayout(row);
    }
    // A list that is not there and one that is empty read the same.
    if (!w.discover_comments || w.discover_comments->empty()) {
      column->addWidget(label(QStringLiteral("No comments yet."), 13, TextStyle::Secondary));
    } else {
      for (const auto& c : *w.discover_comments) column->addWidget(comment_block(c));
    }
    return box;
  }

  Sink sink_;
  QVBoxLayout* column_ = nullptr;
  QLineEdit* query_ = nullptr;
  // Null unless a detail is shown to a signed-in user; it belongs to the current body.
  QLineEdit* draft_ = nullptr;
  // As many as were built: three, or four with a host.
  std::vector<QRadioButton*> radios_;
  QVBoxLayout* body_place_ = nullptr;
  QWidget* body_ = nullptr;
  view_kit::Region<BodyKey> body_region_;
};

// Sizes are compared first, since std::equal is given no end for b. The casts matter because
// std::tolower is undefined for a negative char; "Tools" equals "tools".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One card for both lists. With own set, the card can carry the Private and Local badges and
// leaves out the owner's name.
QWidget* package_card(const State& w, const records::PackageDetail& d, bool own, const std::string& owner,
                      const Sink& sink) {
  const auto& look = view_kit::dialog_theme();
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("package-card"));
  // Lets a plain QWidget paint its style sheet background; the id selector below keeps the border
  // off the labels inside.
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(QStringLiteral("#package-card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(rgba(theme::to_qcolor(look.surface)), rgba(theme::to_qcolor(look.border))));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  auto* info = new QVBoxLayout;
  info->setSpacing(3);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  title->addWidget(label(q(d.package.name), 15));
  if (own && !d.package.is_public) title->addWidget(badge(QStringLiteral("Private")));
  title->addStretch(1);
  info->addLayout(title);
  if (!d.package.description.empty()) {
    auto* description = label(q(d.package.description), 12, TextStyle::Secondary);
    description->setWordWrap(true);
    info->addWidget(description);
  }
  // A package without a version shows a dash: "v—" for an own one, "ana · v—" for one shared by
  // ana.
  const std::string version = d.latest_version.value_or("—");
  info->addWidget(label(q(own ? fmt::format("v{}", version) : fmt::format("{} · v{}", owner, version)), 11, TextStyle::Faint));
  row->addLayout(info, 1);
  // Only own packages are matched against the local ones, by name and whatever the case. Local is
  // tested before Installed, so a package that is both shows Local.
  const bool local = own && std::any_of(w.local_packages.begin(), w.local_packages.end(),
                                        [&](const std::string& l) { return equal_ignoring_case(l, d.package.name); });
  if (local) {
    row->addWidget(badge(QStringLiteral("Local")), 0, Qt::AlignVCenter);
  } else if (is_installed(w, owner, d.package.name)) {
    row->addWidget(badge(QStringLiteral("Installed")), 0, Qt::AlignVCenter);
  } else {
    // The message is built with the card and holds its own copies of owner and name, so a later
    // click does not read d.
    row->addWidget(view_kit::button(QStringLiteral("Install"), button::primary, {5, 10, 5, 10},
                                    [sink, m = Message{message::BeginInstall{owner, d.package.name}}] { sink(m); }, 12,
                                    QStringLiteral("package-card-install")));
  }
  return card;
}

class SharedScene : public Scene {
 public:
  SharedScene(const State& w, const Sink& sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    column->addWidget(plain_header(QStringLiteral("Private & Shared"),
                                   QStringLiteral("Private packages you own and packages friends have shared with you."))
                          .widget);
    // Leaving here also guards the code below, which uses w.cloud.snapshot without a null test.
    if (!signed_in(w)) {
      auto* notice = label(QStringLiteral("Sign in from the main window's Settings → Account to see the packages you "
                                          "own and ones friends have shared."),
                           13);
      notice->setWordWrap(true);
      column->addWidget(faint_card(notice, 10));
      column->addStretch(1);
      return;
    }
    if (w.scene_error) {
      auto* error = label(q(*w.scene_error), 13, TextStyle::Danger);
      error->setWordWrap(true);
      column->addWidget(error);
    }
    std::string nick;
    // This is a second load and may give another snapshot than signed_in saw, so it is tested
    // again. Without a nickname nick stays empty.
    if (const auto snap = w.cloud.snapshot->load(); snap && snap->nickname) nick = *snap->nickname;
    const auto section = [&](const QString& caption, const records::Shared<std::vector<records::PackageDetail>>& list,
                             const QString& empty, bool own) {
      auto* box = new QVBoxLayout;
      box->setSpacing(8);
      box->addWidget(section_label(caption));
      // A null list has not arrived yet and reads as loading; an empty one has arrived and gets
      // its own text.
      if (!list) {
        box->addWidget(label(QStringLiteral("Loading…"), 13, TextStyle::Secondary));
      } else if (list->empty()) {
        box->addWidget(label(empty, 13, TextStyle::Secondary));
      } else {
        for (const auto& d : *list) {
          box->addWidget(package_card(w, d, own, own ? nick : d.package.owner_nickname.value_or(""), sink));
        }
      }
      column->addLayout(box);
    };
    section(QStringLiteral("Your packages"), w.my_cloud, QStringLiteral("You don't own any cloud packages yet."), true);
    section(QStringLiteral("Shared with you"), w.shared_with_me,
            QStringLiteral("No packages have been shared with you yet."), false);
    column->addStretch(1);
  }
  // Nothing is updated in place; shared_scene_key has to change for the lists to be drawn anew.
  void sync(const State&) override {}
};

}  // namespace

// Only the host is named, as the rest goes through sync. The newline stands for no host, which
// keeps that apart from an empty host name.
SceneKey discover_scene_key(const State& w) { return scene_fields("discover", w.host.value_or("\n")); }

SceneKey shared_scene_key(const State& w) {
  // Lists the inputs of the constructor that call for a new scene; the two lists count by address,
  // so a reload in a new object is seen.
  return scene_fields("shared", signed_in(w), static_cast<const void*>(w.my_cloud.get()),
                      static_cast<const void*>(w.shared_with_me.get()), w.scene_error.value_or("\n"),
                      installed_specifiers(w), w.local_packages);
}

// Created without a parent, so the caller has to place the scene in a widget tree or delete it.
Scene* make_discover_scene(const State& w, const Sink& sink) { return new DiscoverScene(w, sink); }
Scene* make_shared_scene(const State& w, const Sink& sink) { return new SharedScene(w, sink); }

}  // namespace korvel::ui::automations_window::discover
