// What the package scenes draw from a given state, in the real view: the
// scope radios with and without a host, the owner word of a detail without
// a nickname, the installed scene of a package opened as a dependency, the
// uninstall confirmation's texts and its button waiting for the plan, and
// the source box's messages.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cloud/registry/package_search_result.h"
#include "cloud/registry/package_view.h"
#include "cloud/registry/resolved_package.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

// Tests write the window state `w` directly and read back the widgets of a real view built for
// each test. The view's message callback drops what it is given, so a click would change nothing
// in `w`; a test that needs a transition calls `update` itself.
class PackageScenesView : public AutomationsWindowTest {
 protected:
  PackageScenesView() {
    // The application object must exist before the first QWidget is constructed, because Qt aborts
    // the process otherwise.
    korvel::test::qt_app();
    shell = std::make_unique<view::AutomationsView>([](Message) {});
    shell->resize(1024, 768);
    shell->show();
  }
  // Syncing here means a test can change `w` and ask at once. The list is a snapshot: a later
  // change to `w` needs another call.
  QStringList texts() {
    view().sync(w);
    QApplication::processEvents();
    QStringList out;
    for (auto* l : view().findChildren<QLabel*>()) {
      // Labels of hidden scenes still are children of the view, so without this test their texts
      // would count as drawn. `isVisibleTo` asks about visibility relative to the view and does
      // not depend on the window being on screen.
      if (l->isVisibleTo(&view())) out << l->text();
    }
    return out;
  }
  // The match is on a label's whole text. A label that merely contains the words does not count;
  // tests that want a part of a text use `filter` on the list instead.
  bool shows(const QString& text) { return texts().contains(text); }
  // Looks buttons up by object name and returns null when none of that name is visible, so the
  // result doubles as a presence check. The call also syncs the view, which is why tests fetch the
  // button again after changing `w` and do not keep the pointer.
  QPushButton* button(const char* name) {
    view().sync(w);
    for (auto* b : view().findChildren<QPushButton*>(QString::fromLatin1(name))) {
      if (b->isVisibleTo(&view())) return b;
    }
    return nullptr;
  }
  // Keeps the lock list, the graph and the open entry in agreement about one installed, enabled
  // package. It also moves the pane to that package, so a test that wants another pane must set it
  // after this call. Entries pile up if it is called twice.
  void open(std::string spec, Selection selection = selection::None{}) {
    package_plan::LockedPackage e;
    e.specifier = spec;
    w.installed.packages.push_back(e);
    w.graph.installed.insert(spec);
    w.graph.enabled[spec] = true;
    w.open_installed = e;
    w.selection = std::move(selection);
    w.pane = pane::InstalledPackage{spec, std::nullopt};
  }

  std::unique_ptr<view::AutomationsView> shell;
  view::AutomationsView& view() { return *shell; }
};

TEST_F(PackageScenesView, TheScopeRowOffersTheHostOnlyWhenItIsKnown) {
  w.pane = pane::Discover{};
  view().sync(w);
  // This count includes hidden radios, so without a host the fourth choice is not even built,
  // rather than built and hidden.
  EXPECT_EQ(view().findChildren<QRadioButton*>().size(), 3);
  EXPECT_TRUE(shows("No results yet — enter a search and press Search."));
  w.host = "mud.example.org";
  // The host is set while Discover is open, then the pane goes to Shared and back. The test thus
  // covers a row drawn on re-entering Discover, and says nothing of one that stays open while the
  // host changes.
  w.pane = pane::Shared{};
  view().sync(w);
  w.pane = pane::Discover{};
  view().sync(w);
  QStringList radios;
  for (auto* r : view().findChildren<QRadioButton*>()) {
    // Radios left from the first visit may still be children of the view, so only visible ones are
    // collected before the exact list and order are compared.
    if (r->isVisibleTo(&view())) radios << r->text();
  }
  EXPECT_THAT(radios, ::testing::ElementsAre("Relevant", "For mud.example.org only", "Universal packages only",
                                             "All packages"));
}

TEST_F(PackageScenesView, AFailedSearchShowsItsErrorInPlaceOfTheInvitation) {
  const QString invitation = QStringLiteral("No results yet — enter a search and press Search.");
  w.pane = pane::Discover{};
  (void)update(w, message::DiscoverSearch{});
  (void)update(w, message::DiscoverResultsLoaded{std::unexpected(cloud::api::CloudError::NotFoundOrNoAccess{})});
  // One snapshot serves both checks, so the error's presence and the invitation's absence are
  // judged on the same drawing.
  const auto failed = texts();
  EXPECT_TRUE(failed.contains("Not found or no access"));
  EXPECT_FALSE(failed.contains(invitation));
  // The next search clears the error; an empty answer invites again.
  (void)update(w, message::DiscoverSearch{});
  (void)update(w, message::DiscoverResultsLoaded{
                      std::make_shared<const std::vector<records::PackageSearchResult>>()});
  // The answer was a non-null pointer to an empty list: a finished search with no hits, which must
  // look different from the failed one above.
  const auto empty = texts();
  EXPECT_FALSE(empty.contains("Not found or no access"));
  EXPECT_TRUE(empty.contains(invitation));
}

TEST_F(PackageScenesView, TheDashboardFeaturesTheFirstThreeResults) {
  // Four results are one more than the dashboard shows, so p3 is the one that must be missing.
  std::vector<records::PackageSearchResult> featured(4);
  for (std::size_t i = 0; i < featured.size(); ++i) {
    featured[i].owner_nickname = "o";
    featured[i].name = fmt::format("p{}", i);
  }
  featured[1].avg_rating = 4.5;
  featured[1].rating_count = 12;
  w.featured = std::make_shared<const std::vector<records::PackageSearchResult>>(featured);
  // The specifier matches the result with owner `o` and name `p2`, which makes that card an
  // installed one. The call changes the pane, so Dashboard is set after it.
  open("korvel://o/p2");
  w.pane = pane::Dashboard{};
  const auto all = texts();
  EXPECT_TRUE(all.contains("p0") && all.contains("p1") && all.contains("p2"));
  EXPECT_FALSE(all.contains("p3"));
  // Of the three cards shown, only p1 has a rating, so it gives the single "4.5 (12)" and p0 and
  // p2 give the two "unrated". A fourth card would raise the second count to 3.
  EXPECT_EQ(all.filter("4.5 (12)").size(), 1);
  EXPECT_EQ(all.filter("unrated").size(), 2);
  EXPECT_TRUE(button("result-manage")) << "an installed package is managed, not installed again";
}

TEST_F(PackageScenesView, ADetailWithoutAnOwnerNicknameIsYours) {
  w.pane = pane::Discover{};
  auto detail = std::make_shared<records::PackageDetail>();
  detail->package.name = "mine";
  w.discover_detail = detail;
  // With no nickname, version or installs set, the line falls back to "you", a dash and 0.
  // `filter` matches a part of the text, so whatever follows the last dot is left open.
  EXPECT_TRUE(texts().filter("you · v— · 0 installs · ").size() == 1);
  EXPECT_TRUE(button("discover-install"));
  // The owner part is the literal word "you", the same fallback the detail line shows, so the
  // installed check has to build its specifier from that word to find this entry.
  open("korvel://you/mine");
  // `open` left the pane on the installed package. Discover is set again, and `discover_detail`
  // still holds the same detail.
  w.pane = pane::Discover{};
  EXPECT_TRUE(button("discover-installed")) << "the installed test uses the owner word too";
  EXPECT_FALSE(button("discover-installed")->isEnabled());
  EXPECT_TRUE(shows("No comments yet."));
}

TEST_F(PackageScenesView, APackageOpenedAsADependencyRunsInsideItsParent) {
  // The selection names the parent first and the dependency second. It is what sets this scene
  // apart from the same package opened by itself, and the parent's last segment gives the "app" in
  // the expected text.
  open("korvel://o/lib", selection::Dependency{"korvel://o/app", "korvel://o/lib"});
  const auto all = texts();
  EXPECT_TRUE(all.contains("Runs inside app"));
  EXPECT_FALSE(all.contains("Runs in sandbox"));
  bool any_switch = false;
  // The switch is searched for as a plain QWidget by name. A hidden one is acceptable, so the loop
  // asks whether one is visible and not whether one exists.
  for (auto* pill : view().findChildren<QWidget*>(QStringLiteral("installed-switch"))) {
    any_switch = any_switch || pill->isVisibleTo(&view());
  }
  EXPECT_FALSE(any_switch) << "no switch";
  EXPECT_TRUE(button("open-own-pane"));
  EXPECT_FALSE(button("uninstall-ask"));
}

TEST_F(PackageScenesView, TheUninstallConfirmationSaysWhatGoesAndWaitsForItsPlan) {
  // `requirers` are packages that need the one being removed, and `also` are those nothing would
  // need afterwards. A null `line` means the row expects no extra sentence and skips that check.
  struct Case {
    const char* why;
    std::vector<std::string> requirers;
    std::vector<std::string> also;
    const char* title;
    const char* confirm;
    const char* line;
    bool keep_them;
  };
  // The rows cover none, one and two names on either side, since the wording changes with the
  // count: "requires" against "require", "it" against "them". A name on either side is enough to
  // change the title and turn "Uninstall" into "Remove all".
  const std::vector<Case> cases = {
      {"alone", {}, {}, "Uninstall it, with its settings and stored secrets?", "Uninstall", nullptr, false},
      {"one requirer", {"korvel://o/app"}, {}, "Remove these together?", "Remove all",
       "app requires base and will be removed too.", false},
      {"two requirers", {"korvel://o/a", "korvel://o/b"}, {}, "Remove these together?", "Remove all",
       "a, b require base and will be removed too.", false},
      {"one orphan", {}, {"korvel://o/dep"}, "Remove these together?", "Remove all",
       "Also remove dep? Nothing else requires it afterward.", true},
      {"two orphans", {}, {"korvel://o/x", "korvel://o/y"}, "Remove these together?", "Remove all",
       "Also remove x, y? Nothing else requires them afterward.", true},
  };
  open("korvel://o/base");
  for (const auto& c : cases) {
    w.uninstall_prompt = true;
    // The flag must be reset in each round, because the round before left it true and the disabled
    // state would then never be seen.
    w.uninstall_plan_ready = false;
    w.uninstall_dependents = c.requirers;
    w.uninstall_removable = c.also;
    // Stops the test when the button is absent, since the next line dereferences it.
    ASSERT_TRUE(button("uninstall-confirm")) << c.why;
    EXPECT_FALSE(button("uninstall-confirm")->isEnabled()) << c.why << ": the plan is not in yet";
    w.uninstall_plan_ready = true;
    EXPECT_TRUE(button("uninstall-confirm")->isEnabled()) << c.why;
    EXPECT_EQ(button("uninstall-confirm")->text(), c.confirm) << c.why;
    EXPECT_TRUE(shows(c.title)) << c.why;
    if (c.line) {
      EXPECT_TRUE(shows(c.line)) << c.why;
    }
    // Only leftover dependencies can be kept, so the button appears for the two orphan rows.
    // Requirers cannot stay without the package, and their rows offer no such choice.
    EXPECT_EQ(button("uninstall-keep") != nullptr, c.keep_them) << c.why;
  }
}

TEST_F(PackageScenesView, TheSourceBoxSaysWhyNothingIsShown) {
  open("korvel://o/files");
  // The resolution lists a single module, `big.bin`, and is the list that a selected file is
  // checked against.
  auto resolution = std::make_shared<cloud::registry::ResolvedPackageWire>();
  cloud::registry::ResolvedModuleWire big;
  big.subpath = "big.bin";
  big.content_hash = "sha256-aa";
  resolution->modules = {big};
  w.open_resolution = resolution;
  w.show_source = true;
  EXPECT_TRUE(shows("Select a file to view its source."));
  // The name is not among the resolved modules, so the box reports it as gone instead of waiting
  // for a fetch.
  w.installed_file = "gone.js";
  EXPECT_TRUE(shows("This file is no longer part of the package."));
  // This file is in the resolution but has no entry in `source_previews` yet, which is the waiting
  // state.
  w.installed_file = "big.bin";
  EXPECT_TRUE(shows("Fetching source…"));
  // Previews are keyed by the module's content hash, not by its path. The size is in bytes: 2 *
  // 1048576 is drawn as "2.0 MB".
  w.source_previews["sha256-aa"] = std::make_shared<const records::FilePreview>(
      records::FilePreview{records::preview::TooLarge{2 * 1048576}});
  EXPECT_TRUE(shows("File is 2.0 MB — too large to preview (limit 1.0 MB)."));
  w.source_previews["sha256-aa"] = std::make_shared<const records::FilePreview>(
      records::FilePreview{records::preview::Error{"network down"}});
  EXPECT_TRUE(shows("Couldn't load source: network down\nRe-select the file to try again."));
  // With the source box off, the same pane falls back to the README text, although a file is still
  // selected.
  w.show_source = false;
  EXPECT_TRUE(shows("No README."));
}

}  // namespace
}  // namespace korvel::ui::automations_window
