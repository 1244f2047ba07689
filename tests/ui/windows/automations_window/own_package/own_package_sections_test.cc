// What the own package scene decides and draws around its editor: the
// version problem and the publish note, the latest version, how a friend
// has the package, the read-only manifest's lines and fallbacks, and the
// scene's figures, sandbox and publishing sections as the user sees them.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/package_plan/lock.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/own_package/own_manifest_readonly_view.h"
#include "ui/windows/automations_window/own_package/own_publish_rules.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace op = own_package;
using cloud::registry::VersionListItem;
using script::package::PackageParameter;
using script::package::ParamKind;

// The flags come in the order yanked, deleted; with neither given the version is live.
VersionListItem item(std::string v, bool yanked = false, bool deleted = false) {
  VersionListItem out;
  out.version = std::move(v);
  out.yanked = yanked;
  out.deleted = deleted;
  return out;
}

// version_problem() judges the number against the published list, and publish_note() turns that
// verdict and the unsaved state into the one line shown under the button.
TEST(OwnPublishRules, TheVersionProblemAndTheNoteUnderPublish) {
  // One version of each sort: yanked, deleted, pre-release and live. All four block their number,
  // whatever their state.
  const std::vector<VersionListItem> published = {item("1.0.0", true), item("1.1.0", false, true),
                                                  item("1.2.3-rc.1"), item("2.0.0")};
  struct Case {
    // `text` is the version exactly as the manifest has it, `dirty` means unsaved manifest edits,
    // and an empty `note` means nothing is shown. `danger` is compared only when there is a note.
    const char* text;
    bool dirty;
    std::optional<std::string> note;
    bool danger;
  };
  // A taken number or unsaved edits give a plain note, a malformed number a danger one. The
  // comparison takes in the pre-release part: 1.2.3-rc.1 is taken while 1.2.3-rc.2 is free.
  // Nothing is trimmed, so " 2.1.0" is invalid although 2.1.0 would be fine.
  const Case cases[] = {
      {"2.1.0", false, std::nullopt, false},
      {"1.0.0", false, "v1.0.0 is already published. Version numbers can’t be reused.", false},  // yanked
      {"1.1.0", false, "v1.1.0 is already published. Version numbers can’t be reused.", false},  // deleted
      {"1.2.3-rc.1", false, "v1.2.3-rc.1 is already published. Version numbers can’t be reused.", false},
      {"1.2.3-rc.2", false, std::nullopt, false},
      {"1.0.0+build.5", false, "Version must not include build metadata (drop the +… suffix).", true},
      {"1.0", false, "“1.0” is not a valid semver version (e.g. 1.2.3). Edit the version in the Manifest section above.",
       true},
      {" 2.1.0", false,
       "“ 2.1.0” is not a valid semver version (e.g. 1.2.3). Edit the version in the Manifest section above.", true},
      {"", false, "“” is not a valid semver version (e.g. 1.2.3). Edit the version in the Manifest section above.", true},
      // Unsaved manifest edits speak first, whatever else is wrong.
      {"1.0.0+build.5", true, "Save your manifest changes before publishing.", false},
      {"2.1.0", true, "Save your manifest changes before publishing.", false},
  };
  for (const auto& c : cases) {
    // The problem is worked out for dirty cases too, which shows that publish_note() puts the
    // unsaved edits first even when a problem is passed in.
    const auto problem = op::version_problem(c.text, published);
    const auto note = op::publish_note(c.dirty, problem, c.text);
    EXPECT_EQ(note ? std::optional(note->text) : std::nullopt, c.note) << c.text;
    if (note) {
      EXPECT_EQ(note->danger, c.danger) << c.text;
    } else {
      // Without a note there must be no problem either, so no version is blocked without a reason
      // on screen.
      EXPECT_TRUE(problem.none()) << c.text;
    }
  }
}

TEST(OwnPublishRules, TheLatestVersionAndHowAFriendHasThePackage) {
  // The result is an index into the given list, not a version. Index 0 is yanked and 1 is deleted,
  // so 0.8.0 at index 2 wins over 0.7.0.
  EXPECT_EQ(op::latest_version({item("1.0.0", true), item("0.9.0", false, true), item("0.8.0"), item("0.7.0")}), 2u);
  // When every version is yanked or deleted there is no latest one, the same as for an empty list.
  EXPECT_EQ(op::latest_version({item("1.0.0", true), item("0.9.0", true, true)}), std::nullopt);
  EXPECT_EQ(op::latest_version({}), std::nullopt);
  // Oldest first, as a list grows by appending: the newest still wins,
  // numbers compare as numbers, a pre-release stands below its release, and
  // a number that does not parse never wins.
  EXPECT_EQ(op::latest_version({item("0.1.0"), item("1.1.0"), item("1.0.0")}), 1u);
  // Compared as text, "1.9.0" would beat "1.10.0" and give 0; compared by number, 10 is above 9
  // and the answer is 1.
  EXPECT_EQ(op::latest_version({item("1.9.0"), item("1.10.0")}), 1u);
  EXPECT_EQ(op::latest_version({item("1.2.0"), item("2.0.0"), item("1.3.0")}), 1u);
  // 2.0.0-rc.1 already beats 1.2.0, but the full 2.0.0 at index 2 ranks above its own pre-release.
  EXPECT_EQ(op::latest_version({item("1.2.0"), item("2.0.0-rc.1"), item("2.0.0")}), 2u);
  EXPECT_EQ(op::latest_version({item("not-a-version"), item("0.2.0")}), 1u);

  // Only the first byte differs, which is enough for two distinct ids.
  const boost::uuids::uuid ann{{1}}, bob{{2}};
  cloud::registry::PackageGrantView to_ann, to_all;
  to_ann.grantee_id = ann;
  to_all.all_friends = true;
  EXPECT_EQ(op::friend_share({}, ann), op::FriendShare::None);
  EXPECT_EQ(op::friend_share({to_ann}, ann), op::FriendShare::OwnGrant);
  EXPECT_EQ(op::friend_share({to_ann}, bob), op::FriendShare::None);
  EXPECT_EQ(op::friend_share({to_all}, bob), op::FriendShare::AllFriends);
  // The grant to all friends comes first in the list, yet ann's own is reported, so the result
  // follows the kind of grant and not its position.
  EXPECT_EQ(op::friend_share({to_all, to_ann}, ann), op::FriendShare::OwnGrant) << "their own grant is theirs to revoke";
}

// Sets the key and kind only; each case adds the label, default, flags, options or fields it is
// about. The key may be empty, as for the element of a list.
PackageParameter param(std::string key, ParamKind kind) {
  PackageParameter p;
  p.key = std::move(key);
  p.kind = kind;
  return p;
}

// Each parameter becomes four texts: key, label, a description of its type with its flags, and its
// default. The texts that do not apply stay empty.
TEST(ManifestReadonly, ParameterLines) {
  using Line = own_package::ParamLine;
  auto channel = param("channel", ParamKind::String);
  channel.label = "Channel";
  channel.default_value = Json("ooc");
  auto token = param("token", ParamKind::String);
  // A default is set as well, so the empty default text in the expected line comes from the secret
  // flag and not from a missing value.
  token.required = token.secret = true;
  token.default_value = Json("hunter2");
  auto mode = param("mode", ParamKind::Dropdown);
  // Only the number of options reaches the line; whether an option has a label makes no
  // difference.
  mode.options = {{"a", std::nullopt}, {"b", std::nullopt}, {"c", "C"}};
  auto limit = param("limit", ParamKind::Number);
  limit.default_value = Json(5);
  auto quiet = param("quiet", ParamKind::Bool);
  quiet.default_value = Json("");
  // A list without fields reads as a list of text.
  auto names = param("names", ParamKind::List);
  auto flags = param("flags", ParamKind::List);
  // With one field, the list takes its element type from that field, whose own key is empty and is
  // not shown.
  flags.fields = {param("", ParamKind::Bool)};
  auto grid = param("grid", ParamKind::Table);
  // A table names its columns by key, in field order, and leaves out their types: x and y give
  // "table [x, y]".
  grid.fields = {param("x", ParamKind::Number), param("y", ParamKind::Number)};
  auto empty_table = param("t", ParamKind::Table);
  // A default that is not a plain string is written as compact JSON, so the array appears as
  // [1,"two"]; with no fields the column list is empty.
  empty_table.default_value = Json::array({1, "two"});
  const std::pair<PackageParameter, Line> cases[] = {
      {channel, {"channel", "Channel", "text", "default ooc"}},
      {token, {"token", "", "text · required · secret", ""}},  // a secret's default never shows
      {mode, {"mode", "", "dropdown (3 options)", ""}},
      {limit, {"limit", "", "number", "default 5"}},
      {quiet, {"quiet", "", "boolean", ""}},  // an empty default text is left out
      {names, {"names", "", "list of text", ""}},
      {flags, {"flags", "", "list of boolean", ""}},
      {grid, {"grid", "", "table [x, y]", ""}},
      {empty_table, {"t", "", "table []", "default [1,\"two\"]"}},
  };
  // The whole line is compared at once, so a wrong label or a stray default fails the case as
  // well; the key names the case that failed.
  for (const auto& [p, line] : cases) EXPECT_EQ(own_package::param_line(p), line) << p.key;
}

TEST(ManifestReadonly, CapabilityLinesKeepTheirOrderWithPublishingBeforeListening) {
  script::package::KorvelCapabilities none;
  EXPECT_TRUE(own_package::capability_lines(none).empty());
  script::package::KorvelCapabilities c;
  // Five flags give exactly five lines. ElementsAre allows no extra line and no other order, so a
  // changed order in capability_lines() fails here.
  c.automations_aliases = c.session_reach_others = c.interop_read = c.interop_write = c.gmcp_send = true;
  EXPECT_THAT(own_package::capability_lines(c),
              ::testing::ElementsAre("createAlias — define input aliases",
                                     "getSessions / byName — reach your other connected sessions",
                                     "emit / set — broadcast events and publish shared state",
                                     "on / get / watch — listen for events and read shared state",
                                     "gmcp.send — send GMCP messages to the game and manage GMCP modules"));
  // The policy None has no wording of its own and yields an empty string.
  EXPECT_EQ(own_package::import_policy_text(script::package::ImportPolicy::None), "");
  EXPECT_EQ(own_package::import_policy_text(script::package::ImportPolicy::Registries), "Public registries (npm, jsr)");
  EXPECT_EQ(own_package::import_policy_text(script::package::ImportPolicy::Any), "Anywhere on the web");
}

// The texts of the visible labels under `root`, in layout order.
std::vector<std::string> texts(const QWidget* root) {
  // Visibility is judged relative to `root`, so this also works on a widget that was never shown
  // on screen. `root` must not be null, which matters because part() returns null when nothing
  // matches.
  std::vector<std::string> out;
  for (const auto* l : root->findChildren<QLabel*>()) {
    if (l->isVisibleTo(root) && !l->text().isEmpty()) out.push_back(l->text().toStdString());
  }
  return out;
}

TEST(ManifestReadonly, EmptyFieldsShowTheirFallbacksAndBlankItemsAreSkipped) {
  // This test has no fixture to set up the application, and widgets cannot be created without one.
  test::qt_app();
  script::package::PackageManifest m;
  // The padding is not displayed: the expected text is "1.0.0".
  m.version = " 1.0.0 ";
  m.description = "  ";
  m.entry = "";
  // Two blank hosts count as no hosts, so the fallback "Any host" appears. Among the dependencies
  // only the blank one is dropped.
  m.hosts = {" ", ""};
  m.dependencies = {"korvel://ann/dice@^1", "  "};
  m.permissions.env = {"HOME"};
  std::vector<Message> sent;
  // The returned widget has no parent here, so the unique_ptr owns it. `sent` is declared earlier
  // and therefore outlives the callback that refers to it.
  std::unique_ptr<QWidget> body(own_package::manifest_readonly_body(m, [&](Message x) { sent.push_back(std::move(x)); }));
  EXPECT_THAT(texts(body.get()),
              ::testing::IsSupersetOf({"1.0.0", "No description", "index.* (resolved automatically)", "Any version",
                                       "Any host", "korvel://ann/dice@^1", "HOME",
                                       "Fully sandboxed — no special abilities."}));
  EXPECT_THAT(texts(body.get()), ::testing::Not(::testing::Contains("  ")));
  // click() delivers the message before it returns, so `sent` can be checked on the next line.
  body->findChild<QPushButton*>("automations-edit-manifest")->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(holds<message::BeginManifestEdit>(sent[0]));

  // The same manifest with its gaps filled: the given values now take the place of the fallbacks.
  m.entry = "main.ts";
  m.min_korvel_version = "0.9";
  m.permissions.import_policy = script::package::ImportPolicy::Any;
  m.permissions.korvel.mapper_read = true;
  // The new body is built before reset() deletes the old one, so pointers into the first body are
  // no longer valid afterwards.
  body.reset(own_package::manifest_readonly_body(m, [](Message) {}));
  EXPECT_THAT(texts(body.get()), ::testing::IsSupersetOf({"main.ts", "0.9", "Anywhere on the web", "mapper — read your maps"}));
}

// The scene in the real window view, from states the handlers made.
class OwnPackageSections : public AutomationsWindowTest {
 protected:
  // The callback records a copy of each message and settles it at once, so w has changed by the
  // time click() returns. The widgets still show the old state until the next render().
  OwnPackageSections() : view([this](Message m) { sent.push_back(m); settle(std::move(m)); }) {
    store->available = false;
    config::set_credential_store(store);
    window_kit::AccountSnapshot account;
    account.signed_in = true;
    account.nickname = "ann";
    w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(account);
    // The package is made through the same three messages as in the window: start, name, create.
    // Every test therefore begins with "tracker" open and never published.
    settle(message::NewPackage{});
    settle(message::NewPackageNameChanged{"tracker"});
    settle(message::CreatePackage{});
    view.resize(1024, 768);
    view.show();
  }
  ~OwnPackageSections() override { config::set_credential_store(nullptr); }

  // Settling a message changes only w; this brings the widgets in line, so tests call it between
  // acting and looking.
  void render() {
    view.sync(w, dashboard::SessionLink::Connected);
    QApplication::processEvents();
  }
  // Stands in for a registry answer: the share is handed over as the message that reports it
  // loaded, and no service is involved. Each call replaces the previous versions, visibility and
  // grants, and renders.
  void share(std::vector<VersionListItem> versions, bool is_public, std::vector<records::PackageGrantView> grants = {}) {
    records::OwnedShare s;
    s.package_id = boost::uuids::uuid{{1}};
    s.is_public = is_public;
    s.versions = std::move(versions);
    // The second friend has no nickname, which lets a test see the fallback name. Bob's id is 2,
    // and a grant has to use it to count as his.
    records::FriendView bob, nameless;
    bob.user_id = boost::uuids::uuid{{2}};
    bob.nickname = "bob";
    nameless.user_id = boost::uuids::uuid{{3}};
    s.friends = {bob, nameless};
    s.grants = std::move(grants);
    settle(message::OwnedShareLoaded{std::make_shared<const records::OwnedShare>(s)});
    render();
  }
  // The shown one: a part built again leaves its old self hidden until
  // the event loop deletes it.
  QWidget* part(const char* id) {
    for (auto* p : view.findChildren<QWidget*>(QString::fromUtf8(id))) {
      if (p->isVisibleTo(&view)) return p;
    }
    // Null means that no such part is visible, which tests use to show that a section is absent.
    return nullptr;
  }
  // The pointers are good only until a render builds the buttons anew, so tests fetch them again
  // after a change.
  std::vector<QPushButton*> buttons(const char* id) {
    std::vector<QPushButton*> out;
    for (auto* b : view.findChildren<QPushButton*>(QString::fromUtf8(id))) {
      if (b->isVisibleTo(&view)) out.push_back(b);
    }
    return out;
  }
  // at() throws when no publish button is visible, which fails the test instead of reading past
  // the end.
  QPushButton* publish() { return buttons("automations-publish").at(0); }

  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
  // Has to stay above `view`, since the widgets need the application and its fonts before they are
  // constructed.
  bool app_ready = (test::qt_app(), (void)app::register_embedded_fonts(), app::apply_default_font(), true);
  std::vector<Message> sent;
  view::AutomationsView view;
};

TEST_F(OwnPackageSections, NeverPublishedThenPublishedVersionsWithTheirButtons) {
  render();
  EXPECT_THAT(texts(part("owned-publishing")),
              ::testing::IsSupersetOf({"No published versions yet.", "Publish this package first, then share it from here."}));
  const std::string yank_note = "Yank prevents new installs without forcefully removing it from existing installs.";
  EXPECT_THAT(texts(part("owned-publishing")), ::testing::Not(::testing::Contains(yank_note)))
      << "nothing to yank yet";
  EXPECT_TRUE(publish()->isEnabled());
  EXPECT_THAT(texts(part("owned-sandbox")),
              ::testing::IsSupersetOf({"Runs sandboxed against this package’s manifest",
                                       "Runs fully sandboxed — no access to your files, network, or system."}));

  // One version in each state. 0.3.0 is the highest number but yanked, so the "latest" mark
  // belongs to 0.2.0.
  share({item("0.3.0", true), item("0.2.0"), item("0.1.0", false, true)}, false);
  const auto shown = texts(part("owned-publishing"));
  EXPECT_THAT(shown, ::testing::IsSupersetOf({"v0.3.0", "yanked", "v0.2.0", "latest", "v0.1.0", "deleted"}));
  EXPECT_THAT(shown, ::testing::Contains(yank_note));
  // Two of the three versions get the button, and its text gives the direction: "Unyank" for the
  // yanked 0.3.0, "Yank" for the live 0.2.0.
  EXPECT_EQ(buttons("owned-version-yank").size(), 2u) << "a deleted version has no buttons";
  EXPECT_EQ(buttons("owned-version-yank")[0]->text(), "Unyank");
  EXPECT_EQ(buttons("owned-version-yank")[1]->text(), "Yank");
  ASSERT_EQ(buttons("owned-version-delete").size(), 1u) << "only the yanked version can be deleted";
  // 0.3.0 and 0.2.0 make the count 2, and 0.1.0 is left out as deleted. ElementsAre also rules out
  // any further figure.
  EXPECT_THAT(texts(part("owned-metrics")), ::testing::ElementsAre("v0.1.0", "LATEST", "2", "VERSIONS"))
      << "yanked versions count, deleted ones do not; no dependencies, no figure for them";

  buttons("owned-version-delete")[0]->click();
  render();
  // The click stored only the question. The version stays in the list until the delete is
  // confirmed.
  EXPECT_EQ(w.own.confirm_delete_version, "0.3.0");
  EXPECT_THAT(texts(part("owned-publishing")),
              ::testing::Contains("Delete v0.3.0 for good? This can't be undone, and the number can't be published again."));
  buttons("owned-version-delete-cancel")[0]->click();
  render();
  EXPECT_FALSE(w.own.confirm_delete_version);
  EXPECT_EQ(buttons("owned-version-delete").size(), 1u);
}

TEST_F(OwnPackageSections, FriendsOfAPrivatePackageAndTheAllFriendsGrant) {
  records::PackageGrantView to_bob;
  // The same id that share() gives to bob, so the grant is matched to the first friend.
  to_bob.grantee_id = boost::uuids::uuid{{2}};
  share({item("1.0.0")}, false, {to_bob});
  auto friends = buttons("owned-share-friend");
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[0]->text(), "✓ Shared");
  EXPECT_TRUE(friends[0]->isEnabled()) << "bob's own grant can be taken back";
  EXPECT_EQ(friends[1]->text(), "Share");
  EXPECT_THAT(texts(part("owned-friends")), ::testing::IsSupersetOf({"bob", "unknown"}));

  records::PackageGrantView to_all;
  to_all.all_friends = true;
  // Replaces bob's grant with one for everybody, so both friends read as shared although neither
  // has a grant of their own.
  share({item("1.0.0")}, false, {to_all});
  friends = buttons("owned-share-friend");
  ASSERT_EQ(friends.size(), 2u);
  for (auto* b : friends) {
    EXPECT_EQ(b->text(), "✓ Shared");
    EXPECT_FALSE(b->isEnabled()) << "nothing to revoke for one friend";
  }

  share({item("1.0.0")}, true);
  EXPECT_EQ(part("owned-friends"), nullptr) << "a public package lists no friends";
  EXPECT_THAT(texts(part("owned-publishing")), ::testing::Contains("Anyone can discover and install it."));
}

TEST_F(OwnPackageSections, PublishWaitsForSavedManifestAndAnUnusedVersion) {
  // A new package starts at 0.1.0, so publishing that very number makes its first publish
  // impossible.
  share({item("0.1.0")}, false);
  EXPECT_FALSE(publish()->isEnabled()) << "the new package's 0.1.0 is taken";
  EXPECT_THAT(texts(part("owned-publishing")),
              ::testing::Contains("v0.1.0 is already published. Version numbers can’t be reused."));

  settle(message::BeginManifestEdit{});
  // The new version carries spaces on purpose. A padded number is no valid version, so the button
  // being enabled after the save shows that the spaces were removed on the way.
  settle(message::ManifestEdited{std::make_shared<const records::ManifestEdit>(
      records::ManifestEdit{{.op = package_plan::ManifestEdit::Op::SetVersion, .text = " 0.2.0 "}})});
  render();
  // 0.2.0 is free, yet the button stays disabled, because the edit has not been saved.
  EXPECT_FALSE(publish()->isEnabled());
  EXPECT_THAT(texts(part("owned-publishing")), ::testing::Contains("Save your manifest changes before publishing."));
  settle(message::SaveManifest{});
  render();
  EXPECT_TRUE(publish()->isEnabled());
  // With 0.1.0 in the list and 0.2.0 in the manifest, no text in the section mentions "published"
  // any more, so the earlier note is gone as well.
  EXPECT_THAT(texts(part("owned-publishing")), ::testing::Not(::testing::Contains(::testing::HasSubstr("published"))));
}

TEST_F(OwnPackageSections, UnsavedCodeShowsAMarkerUntilSaved) {
  settle(message::SelectOwnedFile{"index.ts"});
  render();
  // The pointer is kept over the later renders, so the test relies on the scene showing and hiding
  // this one marker in place.
  auto* marker = view.findChild<QWidget*>(QStringLiteral("owned-code-unsaved"));
  ASSERT_NE(marker, nullptr);
  EXPECT_FALSE(marker->isVisibleTo(&view));
  settle(message::CodeEdited{{EditorAction::Kind::Insert, "// more\n", 0, 0}});
  render();
  EXPECT_TRUE(marker->isVisibleTo(&view));
  // The save message is settled inside the click; the render after it is what hides the marker.
  buttons("automations-save-file")[0]->click();
  render();
  EXPECT_FALSE(marker->isVisibleTo(&view));
}

TEST_F(OwnPackageSections, TheSandboxOffersUnsandboxedDevelopmentOnlyWithAdvancedScripting) {
  render();
  EXPECT_TRUE(buttons("owned-unsandbox-ask").empty());
  // The setting is written straight into the window state, so only the next render makes the offer
  // appear.
  w.advanced = true;
  render();
  ASSERT_EQ(buttons("owned-unsandbox-ask").size(), 1u);
  // Leaving the sandbox takes two presses: the first only brings up the confirmation, the second
  // switches over.
  buttons("owned-unsandbox-ask")[0]->click();
  render();
  ASSERT_EQ(buttons("owned-unsandbox-confirm").size(), 1u);
  buttons("owned-unsandbox-confirm")[0]->click();
  render();
  EXPECT_THAT(texts(part("owned-sandbox")), ::testing::Contains("Developing unsandboxed — full access"));
  // Turned off while the package is unsandboxed. The setting governs the offer to leave the
  // sandbox, not the button that leads back.
  w.advanced = false;
  render();
  ASSERT_EQ(buttons("owned-use-sandbox").size(), 1u) << "the way back is there regardless of the setting";
  buttons("owned-use-sandbox")[0]->click();
  render();
  EXPECT_THAT(texts(part("owned-sandbox")), ::testing::Contains("Runs sandboxed against this package’s manifest"));
}

}  // namespace
}  // namespace korvel::ui::automations_window
