// The own package scene: one column of the package's header, status,
// specifier, rename, enable switch, figures, sandbox, manifest (read only,
// or its editor), settings, source files with the code editor, then
// publishing, versions, sharing and delete. Built for one shape of the state
// (scene_key); inputs and texts follow the state in place, and the parts
// without inputs are built again when what they show changes.

#include <algorithm>
#include <tuple>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/unicode_space.h"
#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/boxes.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/rule.h"
#include "ui/windows/automations_window/install/param_config_view.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/own_package/manifest_editor_view.h"
#include "ui/windows/automations_window/own_package/manifest_parts_view.h"
#include "ui/windows/automations_window/own_package/own_manifest_readonly_view.h"
#include "ui/windows/automations_window/own_package/own_publish_sections_view.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/own_package/own_sandbox_section_view.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "ui/windows/automations_window/own_package/own_scene_view.h"
#include "ui/windows/automations_window/view/code_editor.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;

// The look, padding and text size shared by the scene's small buttons; the id is left empty where
// none is needed.
QPushButton* small(const QString& text, view_kit::ButtonLook look, std::function<void()> pressed, const char* id = "") {
  return view_kit::button(text, look, {5, 10, 5, 10}, std::move(pressed), 12, QString::fromUtf8(id));
}

// Has no parent yet, so it must be added to another layout or set on a widget.
QHBoxLayout* row(int spacing = 8) {
  auto* r = new QHBoxLayout;
  r->setSpacing(spacing);
  r->setContentsMargins(0, 0, 0, 0);
  return r;
}

// Which of the two keeps a running package on: its own lock entry, or an
// enabled package that needs it (then its own switch has no say).
std::string enabled_reason(const State& w, const std::string& spec, bool on) {
  // Off needs no reason, and the scene hides the line then.
  if (!on) return {};
  const auto dependents = w.graph.enabled_dependents(spec);
  if (dependents.empty()) return std::string(kSwitchedOnHere);
  std::vector<std::string> names;
  for (const auto& d : dependents) names.emplace_back(model::package_display_name(d));
  // One dependent gives "Kept on by a, which needs it; its switch has no say until that is off."
  // Two give "a, b, which need it" and "those are off".
  return fmt::format("Kept on by {}, which {} it; its switch has no say until {} off.", fmt::join(names, ", "),
                     names.size() == 1 ? "needs" : "need", names.size() == 1 ? "that is" : "those are");
}

// While a draft exists its version wins, so the header, the figures and the publishing part follow
// an edit before it is saved. Without a draft the saved manifest answers.
std::string version_text(const State& w) {
  if (w.manifest_draft) return std::string(trim_unicode_space(w.manifest_draft->version));
  return w.own.package ? w.own.package->manifest.version : std::string();
}

// The editor's draft can hold rows not filled in yet, and these don't count: "a/b", "" and " "
// make one dependency.
std::size_t dependency_count(const State& w) {
  if (!w.manifest_draft) return w.own.package ? w.own.package->manifest.dependencies.size() : 0;
  return static_cast<std::size_t>(std::count_if(w.manifest_draft->dependencies.begin(), w.manifest_draft->dependencies.end(),
                                                [](const std::string& d) { return !trim_unicode_space(d).empty(); }));
}

// Yanked versions count; deleted ones are gone.
std::size_t live_versions(const State& w) {
  return static_cast<std::size_t>(
      std::count_if(w.own.versions.begin(), w.own.versions.end(), [](const auto& v) { return !v.deleted; }));
}

// Holds exactly what metrics_row reads from the state. A figure added there must be added here
// too, or the row would not be built again when it changes.
std::tuple<std::string, std::size_t, std::size_t, bool> metrics_key(const State& w) {
  return {version_text(w), live_versions(w), dependency_count(w), w.own.versions_unread};
}

// Draws the figures once from the state given; later changes come through metrics_key and a new
// row.
QWidget* metrics_row(const State& w) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("owned-metrics"));
  auto* r = row(20);
  box->setLayout(r);
  r->addWidget(metric(QStringLiteral("Latest"), esc("v" + version_text(w))));
  // Unread, their number is not known either.
  auto* versions = metric(QStringLiteral("Versions"), w.own.versions_unread ? QStringLiteral("—")
                                                                            : QString::number(live_versions(w)));
  versions->setObjectName(QStringLiteral("owned-versions-count"));
  r->addWidget(versions);
  // With no dependencies the figure is left out instead of showing zero.
  if (const auto deps = dependency_count(w); deps > 0) {
    r->addWidget(metric(QStringLiteral("Dependencies"), QString::number(deps)));
  }
  r->addStretch(1);
  return box;
}

// A part of the column built again whenever its key changes.
template <class Key>
struct Rebuilt {
  // Null until widget() has run, which tells the scene whether this part was placed in the column
  // at all.
  QVBoxLayout* holder = nullptr;
  QWidget* shown = nullptr;
  view_kit::Region<Key> region;

  // Makes the empty box that keeps the part's place in the column. It must be called before follow
  // or replace, which put their widget into its layout.
  QWidget* widget() {
    auto* box = new QWidget;
    holder = new QVBoxLayout(box);
    holder->setContentsMargins(0, 0, 0, 0);
    return box;
  }
  // The builder runs during this call or not at all, so it may capture the caller's state by
  // reference.
  template <class Build>
  void follow(Key key, Build&& build) {
    region.update(std::move(key), [&] { replace(build()); });
  }
  void replace(QWidget* next) {
    // The old widget may contain the one with keyboard focus, so focus is taken out of it before
    // it goes.
    drop_focus_within(shown);
    view_kit::replace_widget(holder, shown, next);
  }
};

// The constructor lays out one fixed set of parts, and sync then fills them and keeps them
// current. Which parts exist depends on the fields in owned_scene_key: when one of those changes,
// a new scene is needed, as sync doesn't add or remove the rename field or either editor.
class OwnedPackageScene : public Scene {
 public:
  OwnedPackageScene(const State& w, const Sink& sink) : sink_(sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    // Without a package the scene is a single line. The header is never filled in, and sync takes
    // that as its sign to do nothing.
    if (!w.own.package) {
      column->addWidget(label(QStringLiteral("No package selected."), 13));
      column->addStretch(1);
      return;
    }
    const auto& package = *w.own.package;
    // A copy, because the switch's callback keeps the name long after the constructor has ended.
    const std::string name = package.name;
    visibility_ = badge(w.owned_public ? QStringLiteral("Public") : QStringLiteral("Private"));
    header_ = scene_header(visibility_, nullptr);
    header_.dot->hide();
    set_label(header_.title, name);
    column->addWidget(header_.widget);
    // Left empty here, like the other labels below; sync at the end of the constructor gives them
    // their text.
    description_ = label({}, 13, TextStyle::Secondary);
    description_->setWordWrap(true);
    column->addWidget(description_);
    status_ = label({}, 12, TextStyle::Secondary);
    status_->setWordWrap(true);
    status_->setObjectName(QStringLiteral("automations-owned-status"));
    column->addWidget(status_);

    // The identity the lock, the settings and the graph know it by.
    auto* spec = new QVBoxLayout;
    spec_ = label({}, 12, TextStyle::Default, QStringLiteral("Geist Mono"));
    spec_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    spec->addWidget(spec_);
    auto* note = label(q(own_package::kSpecifierChangesNote), 11, TextStyle::Faint);
    note->setWordWrap(true);
    spec->addWidget(note);
    column->addWidget(view_kit::box(spec, 2));

    // The field and the button are two shapes of the scene, so whether a rename is under way is
    // part of the key. Enter in the field and "Save name" send the same message.
    if (w.rename) {
      auto* r = row();
      rename_ = input("automations-rename-input", QStringLiteral("new name"), 13,
                      [sink](std::string t) { sink(message::RenameChanged{std::move(t)}); },
                      [sink] { sink(message::CommitRenameOwned{}); });
      rename_->setFixedWidth(220);
      r->addWidget(rename_);
      r->addWidget(small(QStringLiteral("Save name"), button::primary, [sink] { sink(message::CommitRenameOwned{}); }));
      r->addWidget(small(QStringLiteral("Cancel"), button::secondary, [sink] { sink(message::CancelRename{}); }));
      r->addStretch(1);
      column->addLayout(r);
    } else {
      auto* r = row();
      r->addWidget(small(QStringLiteral("Rename"), button::subtle, [sink] { sink(message::StartRenameOwned{}); },
                         "automations-rename"));
      r->addStretch(1);
      column->addLayout(r);
    }

    auto* enable = row();
    enable->addWidget(label(QStringLiteral("Enabled"), 13));
    enable->addStretch(1);
    // Both starting values are placeholders until sync sets the real state and lock. The callback
    // sends only the name; the handler works out from the lock which way to switch.
    enable_ = new PillSwitch(false, false, [sink, name] { sink(message::ToggleLocalEnabled{name}); });
    enable->addWidget(enable_);
    column->addLayout(enable);
    enable_reason_ = label({}, 11, TextStyle::Secondary);
    enable_reason_->setObjectName(QStringLiteral("owned-enabled-reason"));
    enable_reason_->setWordWrap(true);
    column->addWidget(enable_reason_);
    column->addWidget(metrics_.widget());
    column->addWidget(sandbox_.widget());

    column->addWidget(view_kit::rule());
    // The editor needs a draft to work on. While editing is on and no draft exists, neither the
    // editor nor the read-only view is placed.
    if (w.manifest_editing && w.manifest_draft) {
      manifest_editor_ = new ManifestEditor(sink);
      column->addWidget(manifest_editor_);  // it draws its own panel
    } else if (!w.manifest_editing) {
      column->addWidget(readonly_.widget());
    }

    settings_ = package_settings(sink, "owned-settings");
    column->addWidget(settings_);

    column->addWidget(view_kit::rule());
    auto* source_head = row();
    source_head->addWidget(section_label(QStringLiteral("Source")));
    source_head->addStretch(1);
    source_head->addWidget(small(QStringLiteral("Show in folder"), button::subtle,
                                 [sink] { sink(message::RevealPackageFolder{}); }, "automations-show-in-folder"));
    column->addLayout(source_head);
    auto* source = row(12);
    auto* files = new QVBoxLayout;
    // The readme comes first when there is one, followed by the modules in the package's own
    // order.
    std::vector<std::string> names;
    if (package.readme) names.push_back("README.md");
    for (const auto& m : package.modules) names.push_back(m.subpath);
    for (const auto& file : names) {
      // No open file means the readme is showing, so its entry is the selected one exactly then.
      // SelectOwnedFile keeps to the same convention by clearing the open file when the readme is
      // picked.
      const bool selected = file == "README.md" ? !w.owned_file : w.owned_file == file;
      files->addWidget(view_kit::button(q(file), selected ? button::list_item_selected : button::list_item,
                                        {4, 8, 4, 8}, [sink, file] { sink(message::SelectOwnedFile{file}); }, 12));
    }
    files->addStretch(1);
    auto* list = view_kit::box(files, 2);
    list->setFixedWidth(220);
    source->addWidget(list, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    // Three cases: an open file gets the code editor, no open file shows the readme, and a package
    // without a readme gets a hint. The editor's language is fixed from the file name when it is
    // made, which is one reason the open file is in the scene key.
    if (w.owned_file) {
      code_ = new CodeEditor(language_of_name(*w.owned_file), [sink](EditorAction a) { sink(message::CodeEdited{std::move(a)}); });
      code_->setFixedHeight(300);
      right->addWidget(code_);
      auto* bar = row();
      bar->setContentsMargins(0, 6, 0, 0);
      // Typing in the editor changes nothing on disk until "Save".
      code_unsaved_ = unsaved_marker(QStringLiteral("owned-code-unsaved"));
      bar->addWidget(code_unsaved_);
      bar->addStretch(1);
      bar->addWidget(small(QStringLiteral("Save"), button::primary, [sink] { sink(message::SaveOwnedFile{}); },
                           "automations-save-file"));
      right->addLayout(bar);
    } else if (package.readme) {
      auto* readme = new QWidget;
      auto* padded = new QVBoxLayout(readme);
      padded->setContentsMargins(10, 10, 10, 10);
      padded->addWidget(markdown_view(*package.readme, sink));
      padded->addStretch(1);
      auto* scroller = new QScrollArea;
      scroller->setWidgetResizable(true);
      scroller->setFrameShape(QFrame::NoFrame);
      scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroller->setObjectName(QStringLiteral("owned-readme"));
      // The rules are tied to the object name and to direct children, so the area and the readme's
      // wrapper turn transparent without restyling the widgets deeper inside.
      scroller->setStyleSheet(QStringLiteral("QScrollArea#owned-readme { background: transparent; border: none; } "
                                             "QScrollArea#owned-readme > QWidget > QWidget { background: transparent; }"));
      scroller->setWidget(readme);
      scroller->setFixedHeight(340);
      right->addWidget(scroller);
    } else {
      auto* none = label(QStringLiteral("Select a file to edit."), 13, TextStyle::Secondary);
      none->setContentsMargins(10, 10, 10, 10);
      right->addWidget(none);
      right->addStretch(1);
    }
    source->addWidget(view_kit::panel(view_kit::box(right, right->spacing()), 6, QStringLiteral("owned-panel"), 6), 1);
    column->addLayout(source);

    column->addWidget(view_kit::rule());
    column->addWidget(publishing_.widget());
    column->addStretch(1);
    // Runs last because it writes to the widgets made above and fills the rebuilt parts, whose
    // boxes must already exist.
    sync(w);
  }

  // Brings the widgets in line with the state without changing the scene's shape. Pointers that
  // are null for this shape are skipped, and the parts with a key are rebuilt only when it
  // differs.
  void sync(const State& w) override {
    if (!w.own.package || header_.subtitle == nullptr) return;
    const auto& m = w.own.package->manifest;
    const std::string version = version_text(w);
    set_label(header_.subtitle, fmt::format("You own this package · v{}", version));
    visibility_->setText(w.owned_public ? QStringLiteral("Public") : QStringLiteral("Private"));
    // What the registry could not be asked about is not claimed.
    visibility_->setVisible(!w.own.versions_unread);
    // As with the version, a draft's text goes ahead of the saved one, so typing in the editor
    // shows here at once.
    const std::string description = w.manifest_draft ? std::string(trim_unicode_space(w.manifest_draft->description)) : m.description;
    set_label(description_, description);
    description_->setVisible(!description.empty());
    set_label(status_, w.owned_status.value_or(""));
    status_->setVisible(w.owned_status.has_value());
    set_label(spec_, own_package::own_spec(w, w.own.package->name));
    if (rename_ && w.rename) set_text(rename_, *w.rename);
    const std::string spec = own_package::own_spec(w, w.own.package->name);
    // This is whether the package really runs, which can be true while its own lock entry is off
    // because an enabled package needs it.
    const bool on = w.graph.effectively_enabled(spec);
    enable_->set_on(on);
    // While an enabled package needs it, its own switch has no say.
    enable_->set_locked(!w.graph.enabled_dependents(spec).empty());
    set_label(enable_reason_, enabled_reason(w, spec, on));
    enable_reason_->setVisible(on);
    if (manifest_editor_) manifest_editor_->sync(w);
    if (code_) code_->set_code(w.code.text);
    if (code_unsaved_) code_unsaved_->setVisible(w.editor_dirty);
    if (settings_) {
      // Judged by the saved manifest, not the draft: a parameter added in the editor brings up the
      // settings only after the manifest is saved.
      const bool any = w.param_config && !m.params.empty();
      settings_->setVisible(any);
      if (any) settings_->show_config(*w.param_config);
    }
    metrics_.follow(metrics_key(w), [&] { return metrics_row(w); });
    sandbox_.follow(section_key(w), [&] { return sandbox_section(w, sink_); });
    // The holder is set only in the read-only shape. The remembered manifest starts empty and so
    // differs from any real one, which makes the first sync build the view; later ones rebuild it
    // only when the saved manifest has changed.
    if (readonly_.holder != nullptr && shown_manifest_ != m) {
      shown_manifest_ = m;
      readonly_.replace(view_kit::panel(manifest_readonly_body(m, sink_), 16, QStringLiteral("owned-panel")));
    }
    // The version is part of the key and is also handed to the builder, so the two can't disagree
    // about which one is shown.
    publishing_.follow(sections_key(w, version), [&] { return publishing_sections(w, version, sink_); });
  }

 private:
  // Kept because sync goes on building parts with buttons after the constructor has returned.
  Sink sink_;
  Header header_;
  QLabel* visibility_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* spec_ = nullptr;
  // Null when no rename was under way as the scene was built; the two editors and the unsaved mark
  // below follow the same rule.
  QLineEdit* rename_ = nullptr;
  PillSwitch* enable_ = nullptr;
  QLabel* enable_reason_ = nullptr;
  ManifestEditor* manifest_editor_ = nullptr;
  CodeEditor* code_ = nullptr;
  QWidget* code_unsaved_ = nullptr;
  install::ParamConfigView* settings_ = nullptr;
  Rebuilt<std::tuple<std::string, std::size_t, std::size_t, bool>> metrics_;
  Rebuilt<SandboxKey> sandbox_;
  // Replaced by hand when the manifest shown changes: it has no key.
  Rebuilt<std::tuple<>> readonly_;
  // A full copy, since the state's manifest can be replaced between two syncs and a pointer to it
  // could not be compared later.
  std::optional<script::package::PackageManifest> shown_manifest_;
  Rebuilt<SectionsKey> publishing_;
};

}  // namespace

// Names everything that decides which widgets the constructor creates. A new condition there on
// the state needs its field here, or the scene would keep its old shape. Texts that sync can
// update, such as the version or the status, stay out, so that typing doesn't rebuild the scene.
SceneKey owned_scene_key(const State& w) {
  std::vector<std::string> files;
  if (w.own.package) {
    // The first item tells whether there is a readme, the rest are the modules: a readme and a
    // module "main" give "true", "main". Adding a module or removing the readme thus changes the
    // key.
    files.push_back(fmt::format("{}", w.own.package->readme.has_value()));
    for (const auto& m : w.own.package->modules) files.push_back(m.subpath);
  }
  // A line break stands for no package and for no open file, which keeps both apart from empty
  // text. Only the presence of a rename counts, not its text, so the field survives each
  // keystroke.
  return scene_fields("owned", w.own.package ? w.own.package->name : "\n", files, w.rename.has_value(),
                      w.manifest_editing, w.manifest_draft != nullptr, w.owned_file.value_or("\n"));
}

// Returns a scene without a parent; the caller has to take it over.
Scene* make_owned_package_scene(const State& w, const Sink& sink) { return new OwnedPackageScene(w, sink); }

}  // namespace korvel::ui::automations_window::own_package
