/*
 * Draws the pane for the open package as one column, built once in the constructor from the state
 * and the facts derived from it. Small functions each make a section, and the constructor decides
 * which of them apply: a package in the lock, one present only as a dependency, and one viewed
 * through its dependent get different parts. After that, sync refreshes just the settings and the
 * files. installed_scene_key gathers the state the rest of the column depends on, so a newly drawn
 * piece of state belongs in the key or in sync, or the pane can go on showing an old value.
 */
#include "ui/windows/automations_window/installed/installed_scene.h"

// The installed package scene: who installed the package and why, the
// update it holds back, its figures, what it may do and whether its sandbox
// was removed, what requires it, its settings, its update mode, its own
// dependencies, its README and source, and "Edit a copy" and uninstalling.
// Built from the state alone; every control sends one window message. The
// settings section stays across rebuilds so its editors keep focus.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/package_plan/install_permission_lines.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/automations_window/install/consent_prompt_view.h"
#include "ui/windows/automations_window/install/install_look_view.h"
#include "ui/windows/automations_window/install/param_config_view.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/installed/installed_files_view.h"
#include "ui/windows/automations_window/installed/installed_sections_view.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::installed {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;
using model::NodeStatus;

// The snapshot is loaded once into a local, so the null test and the flag read the same one even
// if it is replaced meanwhile. No snapshot counts as signed out.
bool signed_in(const State& w) {
  if (!w.cloud.snapshot) return false;
  const auto snap = w.cloud.snapshot->load();
  return snap && snap->signed_in;
}

// Why the session does not run the package, by the rules it loads with.
const std::string* refusal(const State& w, const Facts& f) {
  // The result points into w.cannot_run, so use it while building and do not keep it; null means
  // no refusal is known.
  const auto it = w.cannot_run.find(f.spec);
  return it == w.cannot_run.end() ? nullptr : &it->second;
}

// The version a session runs: none while the package is off or refused;
// outside the lock, the version its dependent resolves it to; while an
// update is held back, the version that fits the grant (if any); else the
// version the registry resolves it to now, which a session started after
// "Grant & update" loads.
std::optional<std::string> loaded_version(const State& w, const Facts& f) {
  // The order of the tests matters, since each later source is right only when the earlier cases
  // are ruled out.
  if (!f.eff || refusal(w, f)) return std::nullopt;
  // Must come before open_resolution is looked at: for a dependency that holds the registry's
  // latest, not the version its dependent runs.
  if (!f.in_lock) {
    const auto it = w.graph.versions.find(f.spec);
    return it == w.graph.versions.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // With 1.0.0 fitting the grant and 1.1.0 held back this returns 1.0.0. With no fitting version
  // it returns none and the figure reads "Not loaded", even though the package is on.
  if (f.delta) return f.delta->current;
  if (w.open_resolution) return w.open_resolution->version;
  // Until the resolution arrives, or when its load failed, the lock's last resolved version stands
  // in, and after that the graph's.
  if (w.open_installed->last_resolved_version) return w.open_installed->last_resolved_version;
  if (const auto it = w.graph.versions.find(f.spec); it != w.graph.versions.end()) return it->second;
  return std::nullopt;
}

// Author, rating and installs appear once their data is there; the loaded version and the update
// mode are shown from the start, so the row is never empty.
QWidget* figures(const State& w, const Facts& f) {
  QHBoxLayout* row = nullptr;
  QWidget* box = view_kit::row_box(row, 20);
  box->setObjectName(QStringLiteral("installed-figures"));
  const auto& entry = *w.open_installed;
  if (w.open_resolution) row->addWidget(metric(QStringLiteral("Author"), esc(w.open_resolution->owner_nickname)));
  QString loaded = QStringLiteral("Not loaded");
  if (const auto version = loaded_version(w, f)) {
    loaded = esc("v" + *version);
  } else if (f.eff && refusal(w, f)) {
    // Shown only for a package that is on. One that is both off and refused stays "Not loaded", in
    // line with the status dot.
    loaded = QStringLiteral("Refused");
  }
  auto* shown = metric(QStringLiteral("Loaded"), loaded);
  shown->setObjectName(QStringLiteral("installed-loaded"));
  row->addWidget(shown);
  if (f.delta) row->addWidget(metric(QStringLiteral("Latest (blocked)"), esc("v" + f.delta->version)));
  // Not in the lock, it updates when what needs it does.
  QString mode = std::holds_alternative<package_plan::UpdatePinned>(entry.mode) ? QStringLiteral("Pinned")
                                                                                : QStringLiteral("Auto");
  // A package in the lock gets an empty list here and keeps Auto or Pinned from its entry. For a
  // dependency the entry is a default one whose mode says nothing, so its requirers are named
  // instead.
  if (const auto requirers = f.in_lock ? std::vector<std::string>{} : w.graph.required_by(f.spec); !requirers.empty()) {
    mode = esc("With " + names_of(requirers));
  }
  auto* update = metric(QStringLiteral("Update"), mode);
  update->setObjectName(QStringLiteral("installed-update-figure"));
  row->addWidget(update);
  if (w.open_detail) {
    auto* rating = metric(QStringLiteral("Rating"), rating_spans(w.open_detail->avg_rating, w.open_detail->rating_count));
    rating->setObjectName(QStringLiteral("installed-rating"));
    row->addWidget(rating);
    row->addWidget(metric(QStringLiteral("Installs"), QString::number(w.open_detail->install_count)));
  }
  row->addStretch(1);
  return box;
}

// The controls show the mode of the open entry and do not change it themselves; a choice goes out
// as a message, and the handler writes the lock.
QWidget* update_mode(const State& w, const Sink& sink) {
  QHBoxLayout* row = nullptr;
  QWidget* box = view_kit::row_box(row, 16);
  box->setObjectName(QStringLiteral("update-mode"));
  row->addWidget(section_label(QStringLiteral("Update mode")));
  const auto* pinned = std::get_if<package_plan::UpdatePinned>(&w.open_installed->mode);
  auto* automatic = new QRadioButton(QStringLiteral("Auto — track latest"));
  automatic->setObjectName(QStringLiteral("update-auto"));
  automatic->setChecked(pinned == nullptr);
  // clicked is raised by the user and not by setChecked above, so building the pane sends nothing.
  // The empty choice stands for Auto: the handler pins only when a version is given.
  QObject::connect(automatic, &QRadioButton::clicked, automatic, [sink] {
    sink(message::SetInstalledUpdateMode{std::make_shared<const records::UpdateModeChoice>()});
  });
  row->addWidget(automatic);
  // Before the versions have loaded there is nothing to pick, so the radio button stands alone.
  if (!w.installed_versions.empty()) {
    auto* pick = new view_kit::PickList;
    pick->setObjectName(QStringLiteral("update-pin"));
    pick->setPlaceholderText(QStringLiteral("Pinned — pick a version…"));
    for (const auto& v : w.installed_versions) pick->addItem(q(v));
    // findText gives -1 for a pinned version that is not in the list. As with no pin at all, the
    // placeholder is then shown.
    pick->setCurrentIndex(pinned ? pick->findText(q(pinned->version)) : -1);
    // activated, unlike currentIndexChanged, is not raised by setCurrentIndex, so the preset pin
    // is not sent back as a new choice. The list is also the context object, so the connection
    // ends with the pointer it captures.
    QObject::connect(pick, &QComboBox::activated, pick, [sink, pick](int index) {
      if (index < 0) return;
      sink(message::SetInstalledUpdateMode{
          std::make_shared<const records::UpdateModeChoice>(records::UpdateModeChoice{pick->itemText(index).toStdString()})});
    });
    row->addWidget(pick);
  }
  row->addStretch(1);
  return box;
}

QWidget* dependencies(const State& w, const Facts& f, const Sink& sink) {
  const auto it = w.graph.requirements.find(f.spec);
  // Null tells the caller to leave the section out, heading included.
  if (it == w.graph.requirements.end() || it->second.empty()) return nullptr;
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 4);
  column->addWidget(section_label(QStringLiteral("Dependencies")));
  bool any_off = false;
  std::vector<std::string> names;
  for (const auto& r : it->second) {
    const auto loaded = w.graph.versions.find(r.key);
    std::string version;
    if (!r.range.empty()) {
      // A range of ^1.2 with 1.4.0 resolved reads "^1.2 → v1.4.0", and "^1.2 → v?" until a version
      // is known. Without a range and a version the text stays empty.
      version = fmt::format("{} → v{}", r.range, loaded != w.graph.versions.end() ? loaded->second : "?");
    } else if (loaded != w.graph.versions.end()) {
      version = fmt::format("→ v{}", loaded->second);
    }
    column->addWidget(dep_link_row(r.key, w.graph.dep_edge_active(f.spec, r.key), version, true, sink));
    any_off = any_off || !w.graph.effectively_enabled(r.key);
    names.emplace_back(model::package_display_name(r.key));
  }
  // The hint appears only where the switch can be used, the package is off and at least one
  // requirement is off too; otherwise switching on would bring nothing along.
  if (f.controllable && !f.eff && any_off) {
    column->addWidget(installed::text(fmt::format("Enabling {} will also enable {}.", f.name, fmt::join(names, ", ")), 12,
                           TextStyle::Secondary));
  }
  return box;
}

// Picks one of three endings. A pure dependency offers no removal, a package viewed through its
// dependent points to its own pane, and otherwise the copy and uninstall actions follow.
QWidget* closing(const State& w, const Facts& f, const Sink& sink) {
  if (f.dep_only) {
    return faint_card(installed::text("This dependency is removed automatically once no installed package requires it.", 12,
                           TextStyle::Secondary),
                      10);
  }
  if (f.via_dependency) {
    auto* box = column_of(8, {faint_card(installed::text("This package is also installed on its own. Manage or uninstall it from "
                                              "its own entry in the sidebar.",
                                              12, TextStyle::Secondary),
                                         10)});
    // The cast relies on column_of giving its box a QVBoxLayout. With another layout there it
    // would be undefined behaviour, as nothing is checked at run time.
    static_cast<QVBoxLayout*>(box->layout())
        ->addLayout(trailing_row({action(QStringLiteral("Open its own pane"), button::secondary, sink,
                                         message::OpenInstalledPackage{f.spec}, QStringLiteral("open-own-pane"))}));
    return box;
  }
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 10);
  column->addWidget(section_label(QStringLiteral("Actions")));
  auto* copy = column_of(6, {installed::text("Edit a copy", 13), installed::text("Make an editable local copy of this package.", 11, TextStyle::Secondary)});
  auto* fork = action(QStringLiteral("Edit a copy"), button::secondary, sink, message::ForkInstalled{},
                      QStringLiteral("edit-a-copy"));
  // Disabled while a load is running and until a resolution is held; busy and resolution are both
  // in the scene key for this reason.
  fork->setEnabled(!w.installed_busy && w.open_resolution);
  static_cast<QVBoxLayout*>(copy->layout())->addLayout(trailing_row({fork}));
  column->addWidget(copy);
  column->addWidget(installed::removal(w, f, sink));
  return box;
}

// settings_ and files_ are the two parts that sync reaches after construction. Either may be null
// when its section was not built, so test them before use.
class InstalledScene : public Scene {
 public:
  InstalledScene(const State& w, const Sink& sink) : sink_(sink) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column_, 16));
    // Returns before settings_ and files_ are made; both stay null and a later sync does nothing.
    if (!w.open_installed) {
      column_->addWidget(label(QStringLiteral("No package selected."), 13));
      column_->addStretch(1);
      return;
    }
    const Facts f = installed::facts_of(w);
    PillSwitch* pill = nullptr;
    // Viewed through a dependent, the package has no switch here, just as it has no settings
    // section and no uninstall action below.
    if (!f.via_dependency) {
      // The specifier is copied into the handler because f ends with the constructor while the
      // switch lives on.
      pill = new PillSwitch(f.eff, !f.controllable, [sink, spec = f.spec] { sink(message::TogglePackageEnabled{spec}); });
      pill->setObjectName(QStringLiteral("installed-switch"));
    }
    Header header = scene_header(pill, nullptr);
    const std::string* refused = refusal(w, f);
    // Off comes before refused, and refused before held back. A held-back update makes the dot
    // inactive only if no version fits the grant; while an older one still runs, the package
    // counts as enabled.
    set_status(header.dot, !f.eff ? NodeStatus::Disabled
                           : refused ? NodeStatus::Error
                           : (f.delta && !f.delta->current) ? NodeStatus::Inactive
                                                             : NodeStatus::Enabled);
    set_label(header.title, f.name);
    set_label(header.subtitle, f.spec);
    column_->addWidget(header.widget);

    std::string note;
    // The first match wins, so at most one note is shown. A dependency is told about first, since
    // the advice to enable or uninstall does not apply to it.
    if (f.dep_only) {
      note = "Installed automatically as a dependency — its on/off state follows the packages that need it, so it "
             "can't be toggled here.";
    } else if (!f.dependents.empty()) {
      note = fmt::format("You installed this directly, and {} also depends on it. It stays enabled until nothing needs it.",
                         names_of(f.dependents));
    } else if (f.controllable && !f.eff) {
      note = "Disabled until you allow it. Review the README and source below, then enable it when you trust it.";
    }
    if (!note.empty()) column_->addWidget(faint_card(installed::text(note, 13), 12));
    // Stands in for the note when there is none, and only for a package of the lock seen in its
    // own pane; for a dependency the reason would be untrue.
    if (note.empty() && f.eff && f.in_lock && !f.via_dependency) {
      auto* reason = installed::text(kSwitchedOnHere, 12, TextStyle::Secondary);
      reason->setObjectName(QStringLiteral("installed-enabled-reason"));
      column_->addWidget(reason);
    }
    // The reason is shown for a package that is on. For one that is off, the note above already
    // says why it does not run.
    if (refused && f.eff) {
      auto* why = installed::text(fmt::format("Not loaded — sessions refuse it: {}.", *refused), 13, TextStyle::Danger);
      why->setObjectName(QStringLiteral("installed-refused"));
      column_->addWidget(faint_card(why, 12));
    }
    if (f.delta) column_->addWidget(installed::update_card(*f.delta, sink));
    column_->addWidget(figures(w, f));
    if (signed_in(w) && w.open_detail) column_->addWidget(star_rate_row(rate_installed_package, sink));
    if (w.installed_status) {
      auto* status = installed::text(*w.installed_status, 12, TextStyle::Secondary);
      status->setObjectName(QStringLiteral("installed-status"));
      column_->addWidget(status);
    }
    column_->addWidget(installed::permissions(w, f, sink));
    if (const auto requirers = w.graph.required_by(f.spec); !requirers.empty()) {
      auto* box = new QVBoxLayout;
      box->setSpacing(4);
      box->addWidget(section_label(QStringLiteral("Required by")));
      for (const auto& r : requirers) box->addWidget(dep_link_row(r, w.graph.effectively_enabled(r), "needs", false, sink));
      column_->addLayout(box);
    }
    // Made even when no settings are known yet; sync keeps it hidden until param_config is filled.
    if (!f.via_dependency) {
      settings_ = package_settings(sink, "installed-settings");
      column_->addWidget(settings_);
    }
    if (f.controllable) column_->addWidget(update_mode(w, sink));
    if (auto* deps = dependencies(w, f, sink)) column_->addWidget(deps);
    files_ = new InstalledFiles(sink);
    column_->addWidget(files_);
    column_->addWidget(closing(w, f, sink));
    column_->addStretch(1);
    // Comes last, when both members are set, to fill them for the first time. Called from a
    // constructor, it runs this class's own sync and never an override in a derived class.
    sync(w);
  }

  void sync(const State& w) override {
    if (settings_) {
      // The view is hidden instead of deleted when there is no config, so the pointer stays valid
      // for the next sync.
      settings_->setVisible(w.param_config.has_value());
      if (w.param_config) settings_->show_config(*w.param_config);
    }
    if (files_) files_->sync(w);
  }

 private:
  Sink sink_;
  QVBoxLayout* column_ = nullptr;
  install::ParamConfigView* settings_ = nullptr;
  InstalledFiles* files_ = nullptr;
};

}  // namespace

// State that sync already passes on, such as the chosen file or the source previews, is left out
// on purpose of the rebuild: picking a file would otherwise change the key.
SceneKey installed_scene_key(const State& w) {
  if (!w.open_installed) return scene_fields("installed", "none");
  const auto& e = *w.open_installed;
  std::vector<std::string> enabled;
  // The name and its flag go in as neighbours, so flipping a switch changes the key even though
  // the set of names stays the same.
  for (const auto& [k, on] : w.graph.enabled) {
    enabled.push_back(k);
    enabled.push_back(fmt::format("{}", on));
  }
  std::vector<std::string> requirements;
  for (const auto& [k, list] : w.graph.requirements) {
    requirements.push_back(k);
    requirements.push_back(fmt::format("{}", list.size()));
  }
  return scene_fields(
      "installed", e.specifier, e.enabled, e.trusted,
      e.mode.index(), std::holds_alternative<package_plan::UpdatePinned>(e.mode)
                          ? std::get<package_plan::UpdatePinned>(e.mode).version
                          : "",
      e.consented_permissions ? package_plan::permission_can_lines(*e.consented_permissions).size() : 999,
      static_cast<const void*>(w.open_resolution.get()), static_cast<const void*>(w.open_detail.get()),
      static_cast<const void*>(w.update_delta.get()), w.installed_status.value_or("\n"), w.installed_busy,
      w.uninstall_prompt, w.uninstall_plan_ready, w.uninstall_dependents, w.uninstall_removable,
      w.confirm_unsandboxed, w.advanced, signed_in(w), enabled, requirements, w.selection.index(),
      w.param_config.has_value(), w.installed_versions, w.cannot_run.contains(e.specifier) ? w.cannot_run.at(e.specifier) : "\n",
      w.installed.find(e.specifier) != nullptr);
}

// No parent is passed to the scene, so the caller has to place it in a layout or delete it.
Scene* make_installed_scene(const State& w, const Sink& sink) { return new InstalledScene(w, sink); }

}  // namespace korvel::ui::automations_window::installed
