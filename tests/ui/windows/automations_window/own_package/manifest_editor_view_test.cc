// The manifest editor as the user meets it in the own package scene: each
// tab edited through its controls, the draft saved to korvel.package.json,
// the capability rows with mapper read locked by mapper write, the list
// editors' rows, the dependency pick list and the parameter cards, the tab
// counts, and Publish held while the manifest is unsaved. With
// KORVEL_SCREENSHOT_DIR set, each tab is kept as a PNG there at the
// window's default and smallest size.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/view/scenes.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/scene_view_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace fs = std::filesystem;

// Works the editor through the object names of its widgets and checks both the window state w and
// what the view shows. The helpers act on a shown control and then render, so state and widgets
// agree before the next step. Messages sent with settle go to the window without passing through a
// control. A test creates a package, opens the editor and selects a tab before it reaches for that
// tab's controls. Widget pointers hold only until the editor's shape changes, so tests look a
// control up again after such a change.
class ManifestEditorView : public SceneViewTest {
 protected:
  fs::path folder(std::string_view name) const { return home() / "srv" / "packages" / std::string(name); }
  // The creator is opened, named and confirmed in that order. Nothing is rendered here, so a
  // caller must render before looking for the new package's widgets.
  void create(std::string name) {
    settle(message::NewPackage{});
    settle(message::NewPackageNameChanged{std::move(name)});
    settle(message::CreatePackage{});
  }
  void open_editor(std::string name = "tracker") {
    create(std::move(name));
    render();
    click("automations-edit-manifest");
    ASSERT_TRUE(w.manifest_editing);
  }
  // With the default type a part can be found whatever its class is. Null means that no shown
  // widget has the name, which tests use to prove that a control is absent.
  template <class T = QWidget>
  T* find(const QString& id) {
    // A part being replaced stays until the event loop deletes it: only the
    // shown one counts.
    for (T* found : view.findChildren<T*>(id)) {
      // isVisibleTo asks whether the part would show if the view did, so the answer doesn't depend
      // on the view's own window being on screen.
      if (found->isVisibleTo(&view)) return found;
    }
    return nullptr;
  }
  // QAbstractButton covers push buttons, check boxes and radio buttons alike. Being enabled is
  // asserted because click() does nothing on a disabled button. A failed ASSERT leaves only this
  // helper, and the test itself goes on.
  void click(const QString& id) {
    auto* b = find<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << id.toStdString();
    ASSERT_TRUE(b->isEnabled()) << id.toStdString();
    b->click();
    render();
  }
  void type(const QString& id, const QString& text) {
    auto* field = find<QLineEdit>(id);
    ASSERT_NE(field, nullptr) << id.toStdString();
    field->setFocus();
    // Selecting everything makes the first key replace the old text. An empty text sends no key at
    // all, so this helper can't be used to clear a field.
    field->selectAll();
    QTest::keyClicks(field, text);
    render();
  }
  void choose(const QString& id, const QString& entry) {
    auto* pick = find<QComboBox>(id);
    ASSERT_NE(pick, nullptr) << id.toStdString();
    // findText gives -1 for an entry that isn't listed, which the next check turns into a failure
    // naming the entry.
    const int index = pick->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    pick->setCurrentIndex(index);
    // setCurrentIndex doesn't emit activated, which Qt keeps for a choice made by the user, so the
    // signal is sent by hand to reach handlers connected to it.
    Q_EMIT pick->activated(index);
    render();
  }
  void press_text(const QString& id) {
    auto* part = find(id);
    ASSERT_NE(part, nullptr) << id.toStdString();
    // The press lands 4 pixels in from the left edge at half the height, instead of at the centre
    // that mouseClick uses by default.
    QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(4, part->height() / 2));
    render();
  }
  QString shown_text(const QString& id) {
    auto* field = find<QLineEdit>(id);
    // The marker makes a missing field show up as a readable mismatch instead of a null
    // dereference.
    return field != nullptr ? field->text() : QStringLiteral("<none>");
  }
  bool shows_label(const QString& text) {
    for (auto* l : view.findChildren<QLabel*>()) {
      if (l->isVisibleTo(&view) && l->text() == text) return true;
    }
    return false;
  }
  // Returns the label itself for tests that need its position, matching the whole text, and null
  // when it isn't shown.
  QLabel* label_of(const QString& text) {
    for (auto* l : view.findChildren<QLabel*>()) {
      if (l->isVisibleTo(&view) && l->text() == text) return l;
    }
    return nullptr;
  }
  // Every size is laid out and checked for clipped text before its shot is taken. The editor gets
  // a shot of its own besides the view's, named with "-editor" at the end.
  void look(const std::string& name) {
    for (const auto& size : scene_look::kSizes) {
      render(size.width, size.height);
      scene_look::expect_nothing_clipped(view, name + size.suffix);
      scene_look::keep_shot(view, name + size.suffix);
      for (auto* editor : view.findChildren<QWidget*>(QStringLiteral("manifest-editor"))) {
        scene_look::keep_shot(*editor, name + size.suffix + "-editor");
      }
    }
    render();
  }
};

// Fills in each tab in turn without saving between them, so it also shows that edits survive a tab
// switch. The file is compared as a whole, which pins key order, indentation and the final newline
// as well as the values.
TEST_F(ManifestEditorView, EveryTabEditsTheDraftAndTheSaveWritesTheManifest) {
  open_editor();
  look("manifest-01-settings-empty");
  type("automations-manifest-description", "Tracks the hunt");
  // The list editors are numbered across all tabs. In the saved file list 0 ends up as hosts, 1 as
  // dependencies, 3 as net, 4 as read and 6 as env, while 5 holds the writable paths.
  click("manifest-list-0-add");
  type("manifest-list-0-row-0", "mud.example.com");
  type("manifest-min-version", "0.1.0");
  click("manifest-list-1-add");
  type("manifest-list-1-row-0", "korvel://ann/dice@^1.0");
  click("manifest-add-param");
  type("manifest-param-0-key", "channel");
  // The kind has to be chosen before the next step, since options belong to a dropdown.
  choose("manifest-param-0-kind", "Dropdown");
  click("manifest-param-0-add-option");
  type("manifest-param-0-option-0-value", "ooc");
  type("manifest-param-0-option-0-label", "Out of character");
  // The default is picked by its label but stored by its value: "Out of character" is saved as
  // "ooc".
  choose("manifest-param-0-default-pick", "Out of character");
  click("manifest-param-0-required");
  look("manifest-02-settings");

  click("manifest-tab-1");
  EXPECT_EQ(w.owned_tab, 1);
  click("manifest-cap-2");
  // This row is switched on by its text instead of its box. The two rows chosen on this tab come
  // out as three entries in the file: session send, interop write and events emit.
  press_text("manifest-cap-11-text");
  look("manifest-03-capabilities");

  click("manifest-tab-2");
  click("manifest-list-3-add");
  type("manifest-list-3-row-0", "mud.example.com:4000");
  click("manifest-import-1");
  look("manifest-04-network");

  click("manifest-tab-3");
  click("manifest-list-4-add");
  type("manifest-list-4-row-0", "$DATA/maps");
  click("manifest-list-5-add");
  // Spaces alone leave a row in the draft with nothing to save, so the expected file has no
  // "write" key.
  type("manifest-list-5-row-0", "   ");
  look("manifest-05-files");

  click("manifest-tab-4");
  click("manifest-list-6-add");
  type("manifest-list-6-row-0", "MYPKG_TOKEN");
  look("manifest-06-system");

  EXPECT_TRUE(w.manifest_dirty);
  EXPECT_TRUE(find(QStringLiteral("manifest-unsaved"))) << "the marker of unsaved edits";
  // A successful save also closes the editor and clears the unsaved mark, as the checks after it
  // show.
  click("automations-save-manifest");
  EXPECT_EQ(w.toast, "Saved manifest.");
  EXPECT_FALSE(w.manifest_editing || w.manifest_dirty);
  // The blank writable path is dropped; keys the draft leaves empty are left out.
  EXPECT_EQ(test::read_text_file(folder("tracker") / "korvel.package.json"),
            R"({
  "version": "0.1.0",
  "description": "Tracks the hunt",
  "entry": "index.ts",
  "min_korvel_version": "0.1.0",
  "dependencies": [
    "korvel://ann/dice@^1.0"
  ],
  "hosts": [
    "mud.example.com"
  ],
  "params": [
    {
      "key": "channel",
      "secret": false,
      "required": true,
      "type": "dropdown",
      "default": "ooc",
      "options": [
        {
          "value": "ooc",
          "label": "Out of character"
        }
      ]
    }
  ],
  "permissions": {
    "net": [
      "mud.example.com:4000"
    ],
    "read": [
      "$DATA/maps"
    ],
    "env": [
      "MYPKG_TOKEN"
    ],
    "import": "registries",
    "korvel": {
      "session": [
        "send"
      ],
      "interop": [
        "write"
      ],
      "events": [
        "emit"
      ]
    }
  }
}
)");
  // The parameter just saved can be set at once, without opening the package again.
  auto* settings = find(QStringLiteral("owned-settings"));
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_FALSE(settings->findChildren<QComboBox*>().isEmpty()) << "the channel parameter's pick list";
}

TEST_F(ManifestEditorView, MapperWriteLocksTheReadRowAndTextsToggleLikeTheirBoxes) {
  open_editor();
  click("manifest-tab-1");
  // Returns a copy of the flags, so each call reads the draft as it is at that moment.
  const auto flags = [&] { return w.manifest_draft->capabilities; };
  // The first press on the text turns the flag on and the second turns it off, just as the box
  // does.
  press_text("manifest-cap-0-text");
  EXPECT_TRUE(flags()[0]);
  EXPECT_TRUE(find<QCheckBox>(QStringLiteral("manifest-cap-0"))->isChecked());
  press_text("manifest-cap-0-text");
  EXPECT_FALSE(flags()[0]);
  click("manifest-cap-0");
  EXPECT_TRUE(flags()[0]);

  // Read on, then off again: write turns it on and holds it there.
  click("manifest-cap-7");
  // Leaves read explicitly off, so that write alone accounts for it being on after the next click.
  click("manifest-cap-7");
  EXPECT_FALSE(flags()[7]);
  click("manifest-cap-8");
  EXPECT_TRUE(flags()[7] && flags()[8]);
  // Mapper write is part of the editor's shape, so the row may have been rebuilt and the box is
  // looked up afresh. The same holds after write is switched off.
  auto* read = find<QCheckBox>(QStringLiteral("manifest-cap-7"));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->isChecked());
  EXPECT_FALSE(read->isEnabled());
  EXPECT_TRUE(shows_label(QStringLiteral("read your maps (required by change maps)")));
  EXPECT_FALSE(find(QStringLiteral("manifest-cap-7-text"))) << "the locked row takes no click";
  look("manifest-07-capabilities-locked");

  // Releasing write unlocks read without restoring its earlier value: read was off, write turned
  // it on, and it stays on until the user clears it.
  click("manifest-cap-8");
  read = find<QCheckBox>(QStringLiteral("manifest-cap-7"));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->isEnabled());
  EXPECT_TRUE(read->isChecked()) << "the draft's own read value";
  EXPECT_TRUE(shows_label(QStringLiteral("read your maps")));
  click("manifest-cap-7");
  EXPECT_FALSE(flags()[7]);

  // Interop lists its write row above its read row.
  QLabel* emit_set = label_of(QStringLiteral("emit / set"));
  QLabel* on_get = label_of(QStringLiteral("on / get / watch"));
  ASSERT_TRUE(emit_set && on_get);
  // Both positions are mapped to the view's coordinates because the labels may have different
  // parents. A smaller y is higher up.
  EXPECT_LT(emit_set->mapTo(&view, QPoint()).y(), on_get->mapTo(&view, QPoint()).y());
}

TEST_F(ManifestEditorView, ListRowsRemoveExactlyTheirRowAndKeepTheirFocus) {
  open_editor();
  click("manifest-tab-4");
  EXPECT_TRUE(shows_label(QStringLiteral("None.")));
  ASSERT_TRUE(find(QStringLiteral("manifest-list-6-add")));
  // Three rows give the removal below a middle row, with a neighbour on each side that must
  // survive.
  for (int r = 0; r < 3; ++r) click("manifest-list-6-add");
  EXPECT_FALSE(shows_label(QStringLiteral("None.")));
  type("manifest-list-6-row-0", "A");
  type("manifest-list-6-row-1", "B");
  type("manifest-list-6-row-2", "C");

  // Typing edits the row in place: the same input keeps the focus.
  auto* typing = find<QLineEdit>(QStringLiteral("manifest-list-6-row-2"));
  // Nothing is selected first, so the key is added at the end and "C" becomes "C2".
  QTest::keyClicks(typing, QStringLiteral("2"));
  render();
  // The same pointer proves that the input wasn't replaced. A rebuilt one would lose the focus and
  // the cursor position in the middle of typing.
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("manifest-list-6-row-2")), typing);
  EXPECT_TRUE(typing->hasFocus());
  EXPECT_EQ(w.manifest_draft->env, (std::vector<std::string>{"A", "B", "C2"}));

  // Rows are addressed by position, so after row 1 goes "C2" moves from index 2 to 1 and index 2
  // no longer exists.
  click("manifest-list-6-remove-1");
  EXPECT_EQ(w.manifest_draft->env, (std::vector<std::string>{"A", "C2"}));
  EXPECT_EQ(shown_text(QStringLiteral("manifest-list-6-row-0")), QStringLiteral("A"));
  EXPECT_EQ(shown_text(QStringLiteral("manifest-list-6-row-1")), QStringLiteral("C2"));
  EXPECT_FALSE(find(QStringLiteral("manifest-list-6-row-2")));

  // A blank row stays in the draft and the editor until the save drops it.
  type("manifest-list-6-row-0", "  ");
  EXPECT_EQ(w.manifest_draft->env, (std::vector<std::string>{"  ", "C2"}));
  EXPECT_EQ(shown_text(QStringLiteral("manifest-list-6-row-0")), QStringLiteral("  "));
  click("automations-save-manifest");
  // The blank row is gone from the saved manifest, though the draft still held it just before the
  // save.
  EXPECT_EQ(w.own.package->manifest.permissions.env, (std::vector<std::string>{"C2"}));
}

TEST_F(ManifestEditorView, TabHeadersCountWhatTheirTabsHold) {
  open_editor();
  // Joins the visible labels inside the tab's button, so a header with a count reads "Network 1"
  // and one whose count isn't shown is the bare name.
  const auto count_of = [&](int tab) {
    auto* b = find(QStringLiteral("manifest-tab-%1").arg(tab));
    QStringList shown;
    for (auto* l : b->findChildren<QLabel*>()) {
      if (l->isVisibleTo(b)) shown << l->text();
    }
    return shown.join(QLatin1Char(' ')).toStdString();
  };
  EXPECT_EQ(count_of(0), "Settings");
  EXPECT_EQ(count_of(1), "Capabilities") << "a count of 0 shows the label alone";
  EXPECT_EQ(count_of(2), "Network");
  click("manifest-tab-2");
  click("manifest-import-2");
  EXPECT_EQ(count_of(2), "Network 1") << "an open import policy counts";
  click("manifest-list-3-add");
  EXPECT_EQ(count_of(2), "Network 1") << "a blank host does not";
  type("manifest-list-3-row-0", "mud.example.com:23");
  EXPECT_EQ(count_of(2), "Network 2");
  // Going back to the first policy takes its one off the count, 2 - 1 = 1, and leaves the host.
  click("manifest-import-0");
  EXPECT_EQ(count_of(2), "Network 1");
  // The three policies exclude each other, so exactly the last one clicked may be checked.
  for (const char* id : {"manifest-import-0", "manifest-import-1", "manifest-import-2"}) {
    EXPECT_EQ(find<QRadioButton>(QString::fromUtf8(id))->isChecked(), std::string(id) == "manifest-import-0") << id;
  }
  click("manifest-tab-1");
  // One click yields a count of 2, because write sets the read flag in the draft and both flags
  // are counted.
  click("manifest-cap-8");
  EXPECT_EQ(count_of(1), "Capabilities 2") << "write brought read along";
  click("manifest-tab-3");
  click("manifest-list-4-add");
  type("manifest-list-4-row-0", "$DATA");
  click("manifest-list-5-add");
  type("manifest-list-5-row-0", "$DATA/out");
  // The tab adds up two lists, one readable and one writable path.
  EXPECT_EQ(count_of(3), "Files 2");
}

// Typing a row that names an offered package takes it off the pick list,
// in place: the keys that follow still land in the row.
TEST_F(ManifestEditorView, TypingADependencyThePickListOffersLosesNoKeystroke) {
  // The second package has to exist before the editor opens, as it is the one the pick list
  // offers.
  create("dice");
  open_editor("tracker");
  click("manifest-list-1-add");
  auto* row = find<QLineEdit>(QStringLiteral("manifest-list-1-row-0"));
  ASSERT_NE(row, nullptr);
  row->setFocus();
  for (const QChar c : QStringLiteral("korvel://local/dice@^1.0")) {
    // Each key goes to whichever widget holds the focus, not to the row directly. If the row were
    // rebuilt when the typed address matches dice, the remaining keys would miss it and the stored
    // text would be cut short.
    QTest::keyClicks(QApplication::focusWidget(), QString(c));
    render();
  }
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("manifest-list-1-row-0")), row) << "the row was not rebuilt";
  EXPECT_EQ(QApplication::focusWidget(), row);
  EXPECT_EQ(w.manifest_draft->dependencies, (std::vector<std::string>{"korvel://local/dice@^1.0"}));
  EXPECT_FALSE(find(QStringLiteral("manifest-dependency-pick"))) << "dice is named already";
  // clear() doesn't emit textEdited, so a key is typed after it to make a real user edit. The "x"
  // names no offered package, which brings dice back.
  row->clear();
  QTest::keyClicks(row, QStringLiteral("x"));
  render();
  EXPECT_TRUE(find(QStringLiteral("manifest-dependency-pick"))) << "offered again";
}

TEST_F(ManifestEditorView, TheSettingsTabOffersPackagesWarnsAndFollowsParameterKinds) {
  create("dice");
  open_editor("tracker");
  ASSERT_NE(find<QComboBox>(QStringLiteral("manifest-dependency-pick")), nullptr);
  auto* pick = find<QComboBox>(QStringLiteral("manifest-dependency-pick"));
  EXPECT_EQ(pick->count(), 1) << "the package itself is no candidate";
  EXPECT_EQ(pick->itemText(0), QStringLiteral("korvel://local/dice"));
  // Nothing is selected at first, so the list doesn't suggest that its only entry has already been
  // chosen.
  EXPECT_EQ(pick->currentIndex(), -1);
  choose("manifest-dependency-pick", "korvel://local/dice");
  EXPECT_EQ(w.manifest_draft->dependencies, (std::vector<std::string>{"korvel://local/dice"}));
  EXPECT_FALSE(find(QStringLiteral("manifest-dependency-pick"))) << "nothing left to offer";
  EXPECT_EQ(shown_text(QStringLiteral("manifest-list-1-row-0")), QStringLiteral("korvel://local/dice"));

  auto* warning = find<QLabel>(QStringLiteral("manifest-min-version-warning"));
  EXPECT_EQ(warning, nullptr) << "an empty minimum warns of nothing";
  type("manifest-min-version", "0.3");
  warning = find<QLabel>(QStringLiteral("manifest-min-version-warning"));
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->text().startsWith(QStringLiteral("Not a version.")));
  // The label found above is used again without a new lookup: going from one warning to another
  // changes its text in place. The real running version applies here, hence a number far above it.
  type("manifest-min-version", "99.0.0");
  EXPECT_TRUE(warning->text().startsWith(QStringLiteral("Newer than this korvel")));
  EXPECT_TRUE(warning->text().contains(QStringLiteral("below 99.0.0")));

  type("automations-manifest-version", "1.2");
  EXPECT_TRUE(shows_label(
      QString::fromUtf8("Not a valid semver version yet — required before you can publish (e.g. 1.2.3).")));

  click("manifest-add-param");
  // Secret is switched on first, so the change to Number has something to clear. Hiding the box
  // alone would leave the flag set in the draft.
  click("manifest-param-0-secret");
  EXPECT_TRUE(w.manifest_draft->params[0].secret);
  choose("manifest-param-0-kind", "Number");
  EXPECT_FALSE(find(QStringLiteral("manifest-param-0-secret"))) << "only a text can be secret";
  EXPECT_FALSE(w.manifest_draft->params[0].secret);
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("manifest-param-0-default"))->placeholderText(),
            QStringLiteral("default number (optional)"));

  choose("manifest-param-0-kind", "Dropdown");
  EXPECT_TRUE(shows_label(QStringLiteral("No options yet.")));
  // A default no option offers, as a manifest written by hand may hold.
  settle(message::ManifestEdited{std::make_shared<const records::ManifestEdit>(records::ManifestEdit{
      {.op = package_plan::ManifestEdit::Op::SetParamDefault, .text = "nope", .param = 0}})});
  click("manifest-param-0-add-option");
  click("manifest-param-0-add-option");
  // One option gets a value without a label and the other a label without a value. Only the first
  // can be a default, which makes two entries together with "(no default)".
  type("manifest-param-0-option-0-value", "a");
  type("manifest-param-0-option-1-label", "Blank value");
  auto* defaults = find<QComboBox>(QStringLiteral("manifest-param-0-default-pick"));
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->count(), 2) << "an option without a value is no default";
  EXPECT_EQ(defaults->itemText(1), QStringLiteral("a")) << "listed under its value";
  // "nope" matches no option, so the first entry is shown, but showing it must not overwrite the
  // draft's text.
  EXPECT_EQ(defaults->currentText(), QStringLiteral("(no default)"));
  EXPECT_EQ(w.manifest_draft->params[0].default_text, "nope") << "kept until changed";

  choose("manifest-param-0-kind", "List");
  EXPECT_TRUE(shows_label(QStringLiteral("a value of type")));
  ASSERT_NE(find<QComboBox>(QStringLiteral("manifest-param-0-sub-0-kind")), nullptr);
  EXPECT_EQ(find<QComboBox>(QStringLiteral("manifest-param-0-sub-0-kind"))->count(), 4);
  choose("manifest-param-0-sub-0-kind", "Dropdown");
  click("manifest-param-0-sub-0-add-option");
  type("manifest-param-0-sub-0-option-0-value", "x");
  // The type of a list's values is kept as the parameter's first field, which is why its controls
  // carry the sub-0 names.
  EXPECT_EQ(w.manifest_draft->params[0].fields[0].options[0].value, "x");

  choose("manifest-param-0-kind", "Table");
  // The field left from the list becomes the table's first column, so the added one is sub-1 and
  // there are two.
  click("manifest-param-0-add-column");
  type("manifest-param-0-sub-1-key", "hp");
  EXPECT_EQ(w.manifest_draft->params[0].fields.size(), 2u);
  EXPECT_EQ(w.manifest_draft->params[0].fields[1].key, "hp");
  look("manifest-08-settings-table");
  // Removing the first column shifts "hp" down to sub-0, and its text must move along with it.
  click("manifest-param-0-sub-0-remove");
  EXPECT_EQ(w.manifest_draft->params[0].fields.size(), 1u);
  EXPECT_EQ(shown_text(QStringLiteral("manifest-param-0-sub-0-key")), QStringLiteral("hp"));
  click("manifest-param-0-remove");
  EXPECT_TRUE(w.manifest_draft->params.empty());
  EXPECT_TRUE(shows_label(QStringLiteral("No parameters.")));
}

TEST_F(ManifestEditorView, PublishWaitsForTheManifestToBeSaved) {
  // A signed-in account with a nickname is set up so that the unsaved manifest, not a missing
  // sign-in, is what holds Publish back.
  window_kit::AccountSnapshot account;
  account.signed_in = true;
  account.nickname = "ann";
  w.cloud.snapshot->store(account);
  // The loopback address keeps a request sent by mistake on this machine.
  w.cloud.api_base_url = std::make_shared<const std::string>("http://127.0.0.1:9");
  open_editor();
  type("automations-manifest-version", "1.0.0");
  ASSERT_TRUE(w.manifest_dirty);
  auto* publish = find<QPushButton>(QStringLiteral("automations-publish"));
  ASSERT_NE(publish, nullptr);
  EXPECT_FALSE(publish->isEnabled());
  EXPECT_TRUE(shows_label(QStringLiteral("Save your manifest changes before publishing.")));

  // A press that reaches the window anyway publishes nothing.
  settle(message::PublishOwned{});
  // The handler has to refuse on its own, since the message didn't pass through the disabled
  // button.
  EXPECT_FALSE(w.publishing);
  EXPECT_EQ(w.owned_status, "Save your manifest changes before publishing.");
}

}  // namespace
}  // namespace korvel::ui::automations_window
