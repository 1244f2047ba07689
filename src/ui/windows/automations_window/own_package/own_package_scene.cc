// The own package scene and the new-package creator: one column of the
// package's header, status, specifier, rename, enable switch, manifest (read
// only, or its editor's first fields), source files with the code editor,
// then publishing, versions, sharing and delete. Built for one shape of the
// state (scene_key); inputs and texts follow the state in place.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/unicode_space.h"
#include "core/package_plan/own_publish.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/windows/automations_window/own_package/manifest_editor.h"
#include "ui/windows/automations_window/own_package/own_records.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "ui/windows/automations_window/own_package/own_scene_view.h"
#include "ui/windows/automations_window/view/code_editor.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::view {

namespace {

namespace button = theme::builtins::button;

QPushButton* small(const QString& text, view_kit::ButtonLook look, std::function<void()> pressed, const char* id = "") {
  return view_kit::button(text, look, {5, 10, 5, 10}, std::move(pressed), 12, QString::fromUtf8(id));
}

QHBoxLayout* row(int spacing = 8) {
  auto* r = new QHBoxLayout;
  r->setSpacing(spacing);
  r->setContentsMargins(0, 0, 0, 0);
  return r;
}

QWidget* boxed(QLayout* inner) {
  inner->setContentsMargins(0, 0, 0, 0);
  auto* w = new QWidget;
  w->setLayout(inner);
  return w;
}

std::string version_text(const AutomationsWindow& w) {
  if (w.manifest_draft) return std::string(trim_unicode_space(w.manifest_draft->version));
  return w.own.package ? w.own.package->manifest.version : std::string();
}

class OwnedPackageScene : public Scene {
 public:
  OwnedPackageScene(const AutomationsWindow& w, const Sink& sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    if (!w.own.package) {
      column->addWidget(label(QStringLiteral("No package selected."), 13));
      column->addStretch(1);
      return;
    }
    const auto& package = *w.own.package;
    const std::string name = package.name;
    visibility_ = badge(w.owned_public ? QStringLiteral("Public") : QStringLiteral("Private"));
    header_ = scene_header(visibility_, nullptr);
    header_.dot->hide();
    set_label(header_.title, name);
    column->addWidget(header_.widget);
    description_ = label({}, 13, Tone::Muted);
    description_->setWordWrap(true);
    column->addWidget(description_);
    status_ = label({}, 12, Tone::Muted);
    status_->setWordWrap(true);
    status_->setObjectName(QStringLiteral("automations-owned-status"));
    column->addWidget(status_);

    // The identity the lock, the settings and the graph know it by.
    auto* spec = new QVBoxLayout;
    spec->setSpacing(2);
    spec_ = label({}, 12, Tone::Regular, QStringLiteral("Geist Mono"));
    spec_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    spec->addWidget(spec_);
    auto* note = label(q(kSpecifierChangesNote), 11, Tone::Faint);
    note->setWordWrap(true);
    spec->addWidget(note);
    column->addWidget(boxed(spec));

    if (w.rename) {
      auto* r = row();
      rename_ = input("automations-rename-input", QStringLiteral("new name"), 13,
                      [sink](std::string t) { sink(message::RenameChanged{std::move(t)}); },
                      [sink] { sink(message::CommitRenameOwned{}); });
      rename_->setFixedWidth(220);
      r->addWidget(rename_);
      r->addWidget(small(QStringLiteral("Save name"), button::primary, [sink] { sink(message::CommitRenameOwned{}); }));
      r->addWidget(small(QStringLiteral("Cancel"), button::subtle, [sink] { sink(message::CancelRename{}); }));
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
    enable_ = new PillSwitch(false, false, [sink, name] { sink(message::ToggleLocalEnabled{name}); });
    enable->addWidget(enable_);
    column->addLayout(enable);

    column->addWidget(hrule());
    column->addWidget(section_label(QStringLiteral("Manifest")));
    manifest_error_ = new ErrorBar;
    column->addWidget(manifest_error_);
    if (w.manifest_editing && w.manifest_draft) {
      manifest_editor_ = new ManifestEditor(sink);
      column->addWidget(manifest_editor_);
    } else {
      manifest_body_ = label({}, 12, Tone::Regular, QStringLiteral("Geist Mono"));
      manifest_body_->setWordWrap(true);
      column->addWidget(manifest_body_);
      auto* bar = row();
      bar->addStretch(1);
      bar->addWidget(small(QStringLiteral("Edit manifest"), button::secondary,
                           [sink] { sink(message::BeginManifestEdit{}); }, "automations-edit-manifest"));
      column->addLayout(bar);
    }

    column->addWidget(hrule());
    auto* source_head = row();
    source_head->addWidget(section_label(QStringLiteral("Source")));
    source_head->addStretch(1);
    source_head->addWidget(small(QStringLiteral("Show in folder"), button::subtle,
                                 [sink] { sink(message::RevealPackageFolder{}); }, "automations-show-in-folder"));
    column->addLayout(source_head);
    auto* source = row(12);
    auto* files = new QVBoxLayout;
    files->setSpacing(2);
    std::vector<std::string> names;
    if (package.readme) names.push_back("README.md");
    for (const auto& m : package.modules) names.push_back(m.subpath);
    for (const auto& file : names) {
      const bool selected = file == "README.md" ? !w.owned_file : w.owned_file == file;
      files->addWidget(view_kit::button(q(file), selected ? button::list_item_selected : button::list_item,
                                        {4, 8, 4, 8}, [sink, file] { sink(message::SelectOwnedFile{file}); }, 12));
    }
    files->addStretch(1);
    auto* list = boxed(files);
    list->setFixedWidth(220);
    source->addWidget(list, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    if (w.owned_file) {
      code_ = new CodeEditor(language_of_name(*w.owned_file), [sink](EditorAction a) { sink(message::CodeEdited{std::move(a)}); });
      code_->setFixedHeight(300);
      right->addWidget(code_);
      auto* bar = row();
      bar->addStretch(1);
      bar->addWidget(small(QStringLiteral("Save"), button::primary, [sink] { sink(message::SaveOwnedFile{}); },
                           "automations-save-file"));
      right->addLayout(bar);
    } else if (package.readme) {
      auto* readme = label({}, 13);
      readme->setTextFormat(Qt::MarkdownText);
      readme->setWordWrap(true);
      readme->setText(q(*package.readme));
      right->addWidget(readme);
      right->addStretch(1);
    } else {
      right->addWidget(label(QStringLiteral("Select a file to edit."), 13, Tone::Muted));
      right->addStretch(1);
    }
    source->addLayout(right, 1);
    column->addLayout(source);

    column->addWidget(hrule());
    column->addWidget(section_label(QStringLiteral("Publish")));
    auto* publish = row();
    publish_ = small({}, button::primary, [sink] { sink(message::PublishOwned{}); }, "automations-publish");
    publish->addWidget(publish_);
    publish_note_ = label({}, 12, Tone::Muted);
    publish_note_->setWordWrap(true);
    publish->addWidget(publish_note_, 1);
    column->addLayout(publish);
    cloud_error_ = new ErrorBar;
    column->addWidget(cloud_error_);

    if (w.own.package_id) {
      column->addWidget(section_label(QStringLiteral("Published versions")));
      for (const auto& v : w.own.versions) {
        if (v.deleted) continue;
        auto* r = row();
        r->addWidget(label(q("v" + v.version), 13));
        if (v.yanked) r->addWidget(badge(QStringLiteral("Yanked")));
        r->addStretch(1);
        r->addWidget(small(v.yanked ? QStringLiteral("Restore") : QStringLiteral("Yank"), button::subtle,
                           [sink, version = v.version, yank = !v.yanked] { sink(message::YankVersion{version, yank}); }));
        r->addWidget(small(QStringLiteral("Delete"), button::subtle,
                           [sink, version = v.version] { sink(message::DeleteVersion{version}); }));
        column->addLayout(r);
      }
      column->addWidget(section_label(QStringLiteral("Sharing")));
      auto* vis = row();
      vis->addWidget(label(QStringLiteral("Public in the registry"), 13));
      vis->addStretch(1);
      vis->addWidget(new PillSwitch(w.owned_public, w.owned_busy,
                                    [sink, on = w.owned_public] { sink(message::SetVisibility{!on}); }));
      column->addLayout(vis);
      if (w.own.friends.empty()) column->addWidget(label(QStringLiteral("No friends to share with yet."), 12, Tone::Muted));
      for (const auto& f : w.own.friends) {
        const bool shared = std::any_of(w.own.grants.begin(), w.own.grants.end(),
                                        [&](const auto& g) { return g.grantee_id == f.user_id; });
        auto* r = row();
        r->addWidget(label(q(f.nickname.value_or(boost::uuids::to_string(f.user_id))), 13));
        r->addStretch(1);
        r->addWidget(small(shared ? QStringLiteral("Unshare") : QStringLiteral("Share"), button::secondary,
                           [sink, id = f.user_id] { sink(message::ShareWithFriend{id}); }));
        column->addLayout(r);
      }
    }

    column->addWidget(hrule());
    auto* del = row();
    if (w.confirm_delete_package) {
      del->addWidget(label(q(fmt::format("Delete {} and its files from this computer?", name)), 13, Tone::Danger));
      del->addStretch(1);
      del->addWidget(small(QStringLiteral("Cancel"), button::secondary, [sink] { sink(message::CancelDeletePackage{}); }));
      del->addWidget(small(QStringLiteral("Delete"), danger_button, [sink] { sink(message::DeleteOwned{}); },
                           "automations-delete-confirm"));
    } else {
      del->addStretch(1);
      del->addWidget(small(QStringLiteral("Delete package…"), button::secondary,
                           [sink] { sink(message::AskDeletePackage{}); }, "automations-delete-package"));
    }
    column->addLayout(del);
    column->addStretch(1);
    sync(w);
  }

  void sync(const AutomationsWindow& w) override {
    if (!w.own.package || header_.subtitle == nullptr) return;
    const auto& m = w.own.package->manifest;
    const std::string version = version_text(w);
    set_label(header_.subtitle, fmt::format("You own this package · v{}", version));
    visibility_->setText(w.owned_public ? QStringLiteral("Public") : QStringLiteral("Private"));
    const std::string description = w.manifest_draft ? std::string(trim_unicode_space(w.manifest_draft->description)) : m.description;
    set_label(description_, description);
    description_->setVisible(!description.empty());
    set_label(status_, w.owned_status.value_or(""));
    status_->setVisible(w.owned_status.has_value());
    set_label(spec_, own_spec(w, w.own.package->name));
    if (rename_ && w.rename) set_text(rename_, *w.rename);
    enable_->set_on(w.graph.effectively_enabled(own_spec(w, w.own.package->name)));
    manifest_error_->set_message(w.manifest_draft && !manifest_editor_ ? w.manifest_draft->error : std::nullopt);
    if (manifest_editor_) manifest_editor_->sync(w);
    if (manifest_body_) set_label(manifest_body_, manifest_summary(m));
    if (code_) code_->set_code(w.code.text);
    const auto problem = package_plan::publish_version_problem(m.version, w.own.versions);
    publish_->setText(w.publishing ? QStringLiteral("Publishing…") : q(fmt::format("Publish v{}", m.version)));
    publish_->setEnabled(!w.publishing && !w.manifest_dirty && !problem && signed_in_nickname(w).has_value());
    set_label(publish_note_, !signed_in_nickname(w) ? std::string("Sign in to publish to the registry.")
                             : w.manifest_dirty     ? std::string(kSaveManifestFirst)
                                                    : problem.value_or(std::string()));
    cloud_error_->set_message(w.owned_cloud_error);
  }

 private:
  Header header_;
  QLabel* visibility_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* spec_ = nullptr;
  QLineEdit* rename_ = nullptr;
  PillSwitch* enable_ = nullptr;
  ErrorBar* manifest_error_ = nullptr;
  ManifestEditor* manifest_editor_ = nullptr;
  QLabel* manifest_body_ = nullptr;
  CodeEditor* code_ = nullptr;
  QPushButton* publish_ = nullptr;
  QLabel* publish_note_ = nullptr;
  ErrorBar* cloud_error_ = nullptr;
};

}  // namespace

std::string manifest_summary(const script::package::PackageManifest& m) {
  std::string out = fmt::format("version {}", m.version);
  out += fmt::format("\nentry {}", m.entry.value_or("index.ts"));
  if (!m.dependencies.empty()) out += fmt::format("\ndependencies {}", fmt::join(m.dependencies, ", "));
  if (!m.params.empty()) out += fmt::format("\nparameters {}", m.params.size());
  if (m.permissions.is_empty()) {
    out += "\nruns fully sandboxed";
  } else {
    if (!m.permissions.net.empty()) out += fmt::format("\nnetwork {}", fmt::join(m.permissions.net, ", "));
    if (!m.permissions.read.empty()) out += fmt::format("\nreads {}", fmt::join(m.permissions.read, ", "));
    if (!m.permissions.write.empty()) out += fmt::format("\nwrites {}", fmt::join(m.permissions.write, ", "));
    if (!m.permissions.env.empty()) out += fmt::format("\nenvironment {}", fmt::join(m.permissions.env, ", "));
  }
  return out;
}

std::string owned_scene_key(const AutomationsWindow& w) {
  std::size_t shared = 0;
  for (const auto& g : w.own.grants) shared += g.grantee_id.has_value();
  return fmt::format("owned|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", w.own.package ? w.own.package->name : "\n",
                     w.own.package ? w.own.package->modules.size() : 0, w.rename.has_value(), w.manifest_editing,
                     w.owned_file.value_or("\n"), w.own.package_id.has_value(), w.own.versions.size(),
                     w.own.friends.size(), shared, w.confirm_delete_package, w.owned_public);
}

Scene* make_owned_package_scene(const AutomationsWindow& w, const Sink& sink) { return new OwnedPackageScene(w, sink); }

}  // namespace korvel::ui::automations_window::view
